// The formatter's output in pieces (to a callable or a std::ostream) is the
// string form's text byte for byte, under every option set, on the corpora,
// generated tables and deep nesting; the pieces stay small whatever the
// output's size; results that hold an error and sinks that throw.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "fractured_test_helpers.h"
#include "support/test_support.h"

namespace {

using tarnwick::fractured_json;
using tarnwick::fractured_json_options;

// What a sink saw: the text and the size of its largest piece.
struct collected {
  std::string text;
  size_t pieces{0};
  size_t largest{0};
};

collected through_sink(const tarnwick::dom::element& root, const fractured_json_options& o) {
  collected c;
  fractured_json(
      root,
      [&c](std::string_view piece) {
        c.text.append(piece);
        ++c.pieces;
        if (piece.size() > c.largest) c.largest = piece.size();
      },
      o);
  return c;
}

void expect_same_in_pieces(const std::string& json, const char* what) {
  const fractured_test::parsed_json doc = fractured_test::parse_json(json);
  ASSERT_NE(doc.root.document_ptr, nullptr);
  for (const fractured_test::named_options& set : fractured_test::option_sets()) {
    SCOPED_TRACE(std::string(what) + ", options " + set.name);
    const std::string whole = fractured_json(doc.root, set.options);
    const collected c = through_sink(doc.root, set.options);
    EXPECT_TRUE(c.text == whole) << "sink text differs (" << c.text.size() << " against "
                                 << whole.size() << " bytes)";
    std::ostringstream stream;
    fractured_json(doc.root, stream, set.options);
    EXPECT_TRUE(stream.str() == whole) << "stream text differs";
    // Arrays and objects format as their element does.
    if (doc.root.is_array()) {
      const collected a = through_sink(doc.root.as_array().value.as_element(), set.options);
      std::string from_array;
      fractured_json(doc.root.as_array().value,
                     [&](std::string_view p) { from_array.append(p); }, set.options);
      EXPECT_TRUE(from_array == whole);
    }
  }
}

TEST(FracturedSink, CorporaMatchTheStringForm) {
  TARNWICK_REQUIRE_DATA();
  const std::string dir = tarnwick_test::data_dir() + "/benchmark-corpus/";
  for (const char* name : {"twitter.json", "citm_catalog.json", "canada.json",
                           "github_events.json", "mesh.json", "update-center.json"}) {
    const auto text = tarnwick_test::read_file(dir + name);
    if (!text.has_value()) continue;
    expect_same_in_pieces(*text, name);
  }
}

TEST(FracturedSink, GeneratedTablesMatchTheStringForm) {
  for (uint64_t seed = 1; seed <= 40; ++seed) {
    fractured_test::table_json_generator generator(seed);
    expect_same_in_pieces(generator.document(seed % 9 == 0 ? 200000 : 3000),
                          ("seed " + std::to_string(seed)).c_str());
  }
}

std::string nest(size_t levels, const std::string& inner) {
  std::string s;
  for (size_t i = 0; i < levels; ++i) s += i % 3 == 2 ? "{\"k\":" : "[";
  s += inner;
  for (size_t i = levels; i-- > 0;) s += i % 3 == 2 ? "}" : "]";
  return s;
}

// Deep nesting makes every line longer: the string form grows with the
// square of the depth, the pieces do not.
TEST(FracturedSink, PiecesStaySmallWhateverTheOutputSize) {
  std::string json = "[";
  for (int i = 0; i < 6; ++i) {
    if (i != 0) json += ',';
    json += nest(1000, i % 2 ? "[]" : "[1,\"x\",{\"a\":null}]");
  }
  json += "]";
  tarnwick::parser parser(0xFFFFFFFF, 4096);
  const auto root = parser.parse(json.data(), json.size());
  ASSERT_EQ(root.error, tarnwick::SUCCESS);
  fractured_json_options o;
  o.use_tables = false;
  const std::string whole = fractured_json(root.value, o);
  ASSERT_GT(whole.size(), size_t{12} << 20);
  const collected c = through_sink(root.value, o);
  EXPECT_TRUE(c.text == whole);
  EXPECT_GT(c.pieces, whole.size() >> 17);
  // A piece is about 64 KiB and ends at a line break, unless a line's
  // indentation alone is longer (then it goes in pieces of its own).
  EXPECT_LE(c.largest, size_t{64} << 10 | size_t{8} << 10);
  // Indentation wider than a piece: 150 levels of 1,000 spaces.
  const std::string deep = nest(150, "0");
  const auto deep_root = parser.parse(deep.data(), deep.size());
  ASSERT_EQ(deep_root.error, tarnwick::SUCCESS);
  o.indent_width = 1000;
  const std::string deep_whole = fractured_json(deep_root.value, o);
  const collected d = through_sink(deep_root.value, o);
  EXPECT_TRUE(d.text == deep_whole);
  EXPECT_LE(d.largest, size_t{64} << 10 | size_t{8} << 10);
}

void plain_function_sink(std::string_view piece);
std::string plain_function_text;
void plain_function_sink(std::string_view piece) { plain_function_text.append(piece); }

TEST(FracturedSink, ResultsScalarsFunctionsAndThrowingSinks) {
  const fractured_test::parsed_json doc = fractured_test::parse_json("{\"a\": [1, 2], \"b\": \"x\"}");
  const std::string whole = fractured_json(doc.root);
  // Default options, a function named directly, a const callable.
  plain_function_text.clear();
  fractured_json(doc.root, plain_function_sink);
  EXPECT_EQ(plain_function_text, whole);
  std::string text;
  const auto append = [&text](std::string_view p) { text.append(p); };
  fractured_json(doc.root, append);
  EXPECT_EQ(text, whole);
  // A scalar is its text alone.
  const fractured_test::parsed_json scalar = fractured_test::parse_json("-1.5e3");
  std::ostringstream number;
  fractured_json(scalar.root, number);
  EXPECT_EQ(number.str(), fractured_json(scalar.root));
  // Results: a good one formats, a failed one throws and writes nothing.
  tarnwick::parser parser;
  const auto good = parser.parse("[true]", 6);
  std::ostringstream from_result;
  fractured_json(good, from_result);
  EXPECT_EQ(from_result.str(), "[ true ]");
  const auto bad = parser.parse("[tru]", 5);
  std::ostringstream nothing;
  EXPECT_THROW(fractured_json(bad, nothing), tarnwick::tarnwick_error);
  EXPECT_EQ(nothing.str(), "");
  bool called = false;
  EXPECT_THROW(fractured_json(bad, [&](std::string_view) { called = true; }),
               tarnwick::tarnwick_error);
  EXPECT_FALSE(called);
  // A sink that throws ends the call; nothing is handed on after it.
  std::string big = "[";
  for (int i = 0; i < 50000; ++i) big += (i ? ",{\"k\":[" : "{\"k\":[") + std::to_string(i) + ",{}]}";
  big += "]";
  const fractured_test::parsed_json large = fractured_test::parse_json(big);
  size_t calls = 0;
  EXPECT_THROW(fractured_json(large.root,
                              [&](std::string_view) {
                                if (++calls == 2) throw std::runtime_error("full");
                              }),
               std::runtime_error);
  EXPECT_EQ(calls, 2u);
}

}  // namespace
