// The compact writer: exact texts for the cases where the text is fixed, and
// everywhere else the round trip: parsing the output again must give the
// very same tape and string records, in every kernel, with output that does
// not depend on the kernel that parsed the input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "tarnwick/parser.h"
#include "tarnwick/to_json.h"

namespace {

using tarnwick::to_json;
using tarnwick::dom::document;
using tarnwick::dom::element;

// ---- Helpers ----

// Bytes of the string buffer that the tape's records use.
size_t used_string_bytes(const document& doc) {
  const uint64_t total = doc.tape_words[0] & tarnwick::dom::payload_mask;
  size_t used = 0;
  for (uint64_t k = 1; k + 1 < total; k++) {
    const uint64_t w = doc.tape_words[k];
    const char tag = static_cast<char>(w >> 56);
    if (tag == 'l' || tag == 'u' || tag == 'd') {
      k++;
      continue;
    }
    if (tag != '"' && tag != 'Z') continue;
    const size_t off = w & tarnwick::dom::payload_mask;
    uint32_t len;
    std::memcpy(&len, doc.string_bytes + off, 4);
    used = std::max(used, off + 4 + len + 1);
  }
  return used;
}

struct snapshot {
  std::vector<uint64_t> tape;
  std::string strings;
};

snapshot take_snapshot(const document& doc) {
  const uint64_t total = doc.tape_words[0] & tarnwick::dom::payload_mask;
  return {std::vector<uint64_t>(doc.tape_words, doc.tape_words + total),
          std::string(reinterpret_cast<const char*>(doc.string_bytes), used_string_bytes(doc))};
}

// First tape index where two snapshots differ, for the failure message.
std::string first_difference(const snapshot& a, const snapshot& b) {
  for (size_t k = 0; k < std::min(a.tape.size(), b.tape.size()); k++) {
    if (a.tape[k] != b.tape[k]) {
      char buf[96];
      std::snprintf(buf, sizeof buf, "tape word %zu: %016llx / %016llx", k,
                    static_cast<unsigned long long>(a.tape[k]),
                    static_cast<unsigned long long>(b.tape[k]));
      return buf;
    }
  }
  if (a.tape.size() != b.tape.size()) return "tape lengths differ";
  return "string records differ";
}

tarnwick::parser make_parser(const std::string& kernel, size_t depth = 1024) {
  tarnwick::parser p(tarnwick_test::kernel(kernel), 0xFFFFFFFF, depth);
  p.set_keep_big_integers(true);
  return p;
}

// Parses `json` (which must be valid), writes it back, parses the text again
// and checks that both parses hold the same document. Returns the text.
std::string check_round_trip(const std::string& kernel, const std::string& json,
                             size_t depth = 1024) {
  tarnwick::parser first = make_parser(kernel, depth);
  const auto parsed = first.parse(json.data(), json.size());
  EXPECT_EQ(parsed.error, tarnwick::SUCCESS) << "input does not parse";
  if (parsed.error != tarnwick::SUCCESS) return std::string();
  const std::string text = to_json(parsed.value);

  tarnwick::parser second = make_parser(kernel, depth);
  const auto reparsed = second.parse(text.data(), text.size());
  EXPECT_EQ(reparsed.error, tarnwick::SUCCESS) << "output does not parse: " << text.substr(0, 200);
  if (reparsed.error != tarnwick::SUCCESS) return text;
  const snapshot a = take_snapshot(first.current_document());
  const snapshot b = take_snapshot(second.current_document());
  EXPECT_TRUE(a.tape == b.tape && a.strings == b.strings) << first_difference(a, b);
  // Compact text is a fixed point: the second document writes the same text.
  EXPECT_EQ(to_json(reparsed.value), text);
  return text;
}

class to_json_kernel : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override { TARNWICK_REQUIRE_KERNEL(GetParam()); }
};

// ---- Exact texts ----

struct text_case {
  std::string_view json;
  std::string_view text;
};

TEST_P(to_json_kernel, writes_exact_compact_text) {
  using namespace std::string_literals;
  static const text_case cases[] = {
      {"null", "null"},
      {" true ", "true"},
      {"false", "false"},
      {"[]", "[]"},
      {"{ }", "{}"},
      {"[ [ ] , { } , [ [ ] ] ]", "[[],{},[[]]]"},
      {"{\"a\" : 1 , \"b\" : [ 2 , 3 ] }", "{\"a\":1,\"b\":[2,3]}"},
      // Members in document order, duplicates kept.
      {"{\"b\":1,\"a\":2,\"b\":3}", "{\"b\":1,\"a\":2,\"b\":3}"},
      {"{\"\":\"\"}", "{\"\":\"\"}"},
      // Integers exactly, at the ends of both types.
      {"[0,-0,7,-7,9223372036854775807,-9223372036854775808,18446744073709551615]",
       "[0,0,7,-7,9223372036854775807,-9223372036854775808,18446744073709551615]"},
      {"[9,10,99,100,999999999999999999,1000000000000000000,9999999999999999999]",
       "[9,10,99,100,999999999999999999,1000000000000000000,9999999999999999999]"},
      // Doubles through to_chars.
      {"[1.0,-0.0,0.1,1e15,1E-5,2.5e-7,1.7976931348623157e308,5e-324,100]",
       "[1.0,-0.0,0.1,1e+15,1e-05,2.5e-07,1.7976931348623157e+308,5e-324,100]"},
      // Big integers as their digits.
      {"[123456789012345678901234567890,-98765432109876543210]",
       "[123456789012345678901234567890,-98765432109876543210]"},
      // Escapes: exactly the required ones, short forms where they exist.
      {R"(["\"\\\/\b\f\n\r\t"])", R"(["\"\\/\b\f\n\r\t"])"},
      {R"(["\u0000\u0001\u001f\u000b\u001F\u0020\u007f"])",
       "[\"\\u0000\\u0001\\u001f\\u000b\\u001f \x7f\"]"},
      // Non-ASCII text as it is, also when it was escaped in the input.
      {R"(["\u00e9\u20ac\ud83d\ude00", "é€😀"])",
       "[\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\",\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"]"},
      // Keys take the same escapes as strings.
      {R"({"a\"b\n":"\\", "\u0002":0})", R"({"a\"b\n":"\\","\u0002":0})"},
      // Escapes at every position of an eight-byte step and across steps.
      {R"(["abcdefg\"", "abcdefgh\"", "\"abcdefghijklmno", "abcdefghijklmno\n", "0123456\\01234567"])",
       R"(["abcdefg\"","abcdefgh\"","\"abcdefghijklmno","abcdefghijklmno\n","0123456\\01234567"])"},
      {R"("\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n")", R"("\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n")"},
      {"\"just a string\"", "\"just a string\""},
  };
  for (const text_case& c : cases) {
    SCOPED_TRACE(std::string(c.json));
    tarnwick::parser p = make_parser(GetParam());
    const auto parsed = p.parse(c.json.data(), c.json.size());
    ASSERT_EQ(parsed.error, tarnwick::SUCCESS);
    EXPECT_EQ(to_json(parsed.value), c.text);
    check_round_trip(GetParam(), std::string(c.json));
  }
}

// Integers at both ends of every digit count, negated too, as the standard
// library writes them.
TEST(to_json, writes_integers_of_every_length) {
  std::vector<uint64_t> values = {0, 1, 9};
  for (uint64_t p = 10; p <= 1000000000000000000ull; p *= 10) {
    values.insert(values.end(), {p - 1, p, p + 1, 2 * p - 1, 5 * p + 3});
  }
  values.insert(values.end(), {9999999999999999999ull, 10000000000000000000ull,
                               18446744073709551615ull, 9223372036854775807ull,
                               9223372036854775808ull});
  std::string json = "[";
  std::string want = "[";
  for (const uint64_t v : values) {
    const std::string digits = std::to_string(v);
    json += digits + ",";
    want += digits + ",";
    if (v != 0 && v <= 9223372036854775808ull) {
      json += "-" + digits + ",";
      want += "-" + digits + ",";
    }
  }
  json.back() = ']';
  want.back() = ']';
  tarnwick::parser p;
  const auto root = p.parse(json.data(), json.size());
  ASSERT_EQ(root.error, tarnwick::SUCCESS);
  EXPECT_EQ(to_json(root.value), want);
}

// Inner values write their own text only.
TEST_P(to_json_kernel, writes_inner_values) {
  const std::string json = R"({"a":[1,{"b":"x\ty"},[]],"c":{"d":null},"e":-2.5})";
  tarnwick::parser p = make_parser(GetParam());
  const auto root = p.parse(json.data(), json.size());
  ASSERT_EQ(root.error, tarnwick::SUCCESS);
  const auto object = root.value.as_object().value;
  std::vector<std::string> texts;
  for (const tarnwick::dom::member m : object) texts.push_back(to_json(m.value));
  EXPECT_EQ(texts, (std::vector<std::string>{R"([1,{"b":"x\ty"},[]])", R"({"d":null})", "-2.5"}));
  const auto a = object.find_field("a").value.as_array().value;
  texts.clear();
  for (const element e : a) texts.push_back(to_json(e));
  EXPECT_EQ(texts, (std::vector<std::string>{"1", R"({"b":"x\ty"})", "[]"}));
}

// ---- The interface ----

TEST(to_json, appends_to_the_given_string_and_streams) {
  tarnwick::parser p;
  const std::string json = R"([1, "two", {"three": 3.5}])";
  const auto root = p.parse(json.data(), json.size());
  ASSERT_EQ(root.error, tarnwick::SUCCESS);

  std::string out = "prefix:";
  to_json(root.value, out);
  to_json(root.value.as_array().value.at(1).value, out);
  EXPECT_EQ(out, R"(prefix:[1,"two",{"three":3.5}]"two")");

  // Found by argument-dependent lookup, no using-declaration.
  std::ostringstream os;
  os << root.value << ' ' << root.value.as_array().value.at(2).value;
  EXPECT_EQ(os.str(), R"([1,"two",{"three":3.5}] {"three":3.5})");
  // Width and fill apply to the whole text, as for a string, and only once.
  std::ostringstream padded;
  padded.width(6);
  padded.fill('.');
  padded << root.value.as_array().value.at(0).value << root.value.as_array().value.at(0).value;
  EXPECT_EQ(padded.str(), ".....11");

  EXPECT_EQ(to_json(root), to_json(root.value));
}

// Each document of a stream writes its own text, one buffer serving all.
TEST(to_json, writes_each_document_of_a_stream) {
  tarnwick::parser p;
  const tarnwick::padded_string input(std::string("[1, 2] {\"a\" : \"b\"}\n3 \"x\\ny\" [[]]"));
  std::string out;
  for (const auto doc : p.parse_stream(input, 8)) {
    ASSERT_EQ(doc.error, tarnwick::SUCCESS);
    to_json(doc.value, out);
    out += '|';
  }
  EXPECT_EQ(out, "[1,2]|{\"a\":\"b\"}|3|\"x\\ny\"|[[]]|");
}

TEST(to_json, rejects_what_is_not_a_value) {
  try {
    static_cast<void>(to_json(element()));
    ADD_FAILURE() << "no exception for a default-constructed element";
  } catch (const tarnwick::tarnwick_error& e) {
    EXPECT_EQ(e.error(), tarnwick::INCORRECT_TYPE);
  }
  for (const element nothing : {element(), tarnwick::dom::document().root()}) {
    try {
      static_cast<void>(to_json(nothing));
      ADD_FAILURE() << "no exception for an element that refers to no value";
    } catch (const tarnwick::tarnwick_error& e) {
      EXPECT_EQ(e.error(), tarnwick::INCORRECT_TYPE);
    }
  }
  tarnwick::parser p;
  const auto failed = p.parse("[1,", 3);
  ASSERT_NE(failed.error, tarnwick::SUCCESS);
  try {
    static_cast<void>(to_json(failed));
    ADD_FAILURE() << "no exception for a failed result";
  } catch (const tarnwick::tarnwick_error& e) {
    EXPECT_EQ(e.error(), failed.error);
  }
}

// Strings whose last bytes sit at the very end of the string buffer: the
// eight-byte reads must not pass it (the sanitizer build would see them).
TEST(to_json, reads_no_string_byte_beyond_the_buffer) {
  using namespace tarnwick::dom;
  struct case_t {
    std::string_view bytes;
    std::string_view text;
  };
  const case_t cases[] = {
      {"abc", "[\"abc\"]"},
      {"abcdefghij", "[\"abcdefghij\"]"},
      {"a\"b\n", "[\"a\\\"b\\n\"]"},
      {"\x01xyz", "[\"\\u0001xyz\"]"},
      {"abcdefghijklmnopqrstu", "[\"abcdefghijklmnopqrstu\"]"},
      {"abcdefghijklmnopq\"rs\ttuvwxyz0123456789", "[\"abcdefghijklmnopq\\\"rs\\ttuvwxyz0123456789\"]"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(std::string(c.bytes));
    document doc;
    ASSERT_EQ(doc.allocate(0, 8), tarnwick::SUCCESS);
    // The record (length, bytes, a 0) ends exactly at the buffer's end.
    const size_t offset = doc.string_capacity() - 5 - c.bytes.size();
    const uint32_t length = static_cast<uint32_t>(c.bytes.size());
    std::memcpy(doc.string_bytes + offset, &length, 4);
    std::memcpy(doc.string_bytes + offset + 4, c.bytes.data(), c.bytes.size());
    doc.string_bytes[offset + 4 + c.bytes.size()] = 0;
    doc.tape_words[0] = tape_word(tag_root, 5);
    doc.tape_words[1] = tape_word(tag_array_open, 4);
    doc.tape_words[2] = tape_word(tag_string, offset);
    doc.tape_words[3] = tape_word(tag_array_close, 1);
    doc.tape_words[4] = tape_word(tag_root, 0);
    EXPECT_EQ(to_json(doc.root()), c.text);
  }
}

// ---- Round trips ----

// Strings that are almost all escapes outgrow any reserve held back for
// them; and documents nested far deeper than the levels kept in a register.
TEST_P(to_json_kernel, round_trips_escape_heavy_and_deep_documents) {
  std::string controls = "[\"";
  for (int i = 0; i < 20000; i++) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04x", i % 32);
    controls += buf;
  }
  controls += "\",\"\\\"\\\\\\\"\\\\\"]";
  const std::string text = check_round_trip(GetParam(), controls);
  EXPECT_GT(text.size(), 20000u * 4);

  // Objects and arrays alternate, so the kind of each level matters.
  for (const size_t levels : {63u, 64u, 65u, 126u, 127u, 129u, 5000u}) {
    SCOPED_TRACE(levels);
    std::string deep;
    for (size_t i = 0; i < levels; i++) deep += (i % 3 == 0) ? "{\"k\":" : "[1,";
    deep += "\"core\"";
    for (size_t i = levels; i-- > 0;) deep += (i % 3 == 0) ? ",\"z\":2}" : ",[]]";
    const std::string out = check_round_trip(GetParam(), deep, levels + 2);
    EXPECT_EQ(out.size(), deep.size());
  }
}

// Documents made to hit the writer's hazards: strings of arbitrary bytes
// (control bytes, quotes and backslashes at any offset, UTF-8), doubles of
// random bits, integers of every length, big integers, nesting.
class hazard_generator {
 public:
  explicit hazard_generator(uint64_t seed) : rng_(seed) {}

  std::string document(size_t target) {
    out_.clear();
    out_ += '[';
    while (out_.size() < target) {
      if (out_.size() > 1) out_ += ',';
      value(0);
    }
    out_ += ']';
    return out_;
  }

 private:
  uint64_t pick(uint64_t n) { return rng_() % n; }

  void string() {
    static const char* const pieces[] = {"\\\"", "\\\\", "\\n", "\\u0001", "\\u001f", "\\t",
                                         "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\x7f",
                                         "\\ud83d\\ude00", "\\/", "\\b", "\\f", "\\r", "\\u0000"};
    out_ += '"';
    const uint64_t n = pick(4) == 0 ? pick(200) : pick(20);
    for (uint64_t i = 0; i < n; i++) {
      if (pick(5) == 0) {
        out_ += pieces[pick(sizeof pieces / sizeof pieces[0])];
      } else {
        char c = static_cast<char>(' ' + pick(95));
        if (c == '"' || c == '\\') c = 'x';
        out_ += c;
      }
    }
    out_ += '"';
  }

  void number() {
    char buf[64];
    switch (pick(5)) {
      case 0: {
        double d;
        do {
          const uint64_t bits = rng_();
          std::memcpy(&d, &bits, sizeof d);
        } while (!std::isfinite(d));
        std::snprintf(buf, sizeof buf, "%.17g", d);
        break;
      }
      case 1:
        std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(rng_() >> (1 + pick(63))));
        break;
      case 2:
        std::snprintf(buf, sizeof buf, "-%llu", static_cast<unsigned long long>(rng_() >> (1 + pick(63))));
        break;
      case 3:
        std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(rng_()));
        break;
      default: {
        // 20 to 40 digits: a few 20-digit ones still fit in 64 bits.
        std::string digits = pick(2) ? "-" : "";
        digits += static_cast<char>('1' + pick(9));
        for (uint64_t k = 19 + pick(21); k > 0; k--) digits += static_cast<char>('0' + pick(10));
        out_ += digits;
        return;
      }
    }
    out_ += buf;
  }

  void value(int depth) {
    switch (pick(depth > 8 ? 4 : 6)) {
      case 0:
        string();
        break;
      case 1:
        number();
        break;
      case 2:
        out_ += pick(3) == 0 ? "true" : pick(2) ? "false" : "null";
        break;
      case 3:
        string();
        break;
      case 4: {
        out_ += '[';
        for (uint64_t n = pick(6), i = 0; i < n; i++) {
          if (i) out_ += ',';
          value(depth + 1);
        }
        out_ += ']';
        break;
      }
      default: {
        out_ += '{';
        for (uint64_t n = pick(6), i = 0; i < n; i++) {
          if (i) out_ += ',';
          string();
          out_ += ':';
          value(depth + 1);
        }
        out_ += '}';
        break;
      }
    }
  }

  std::mt19937_64 rng_;
  std::string out_;
};

TEST_P(to_json_kernel, round_trips_generated_documents) {
  for (uint64_t seed = 1; seed <= 40; seed++) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    hazard_generator g(seed);
    check_round_trip(GetParam(), g.document(200 + seed * 400));
    check_round_trip(GetParam(), tarnwick_test::random_json(seed, 200 + seed * 400));
  }
}

// Every valid document of the shared corpora; the text must not depend on
// the kernel that parsed it.
std::vector<std::string> valid_corpus_files() {
  std::vector<std::string> files;
  for (const char* name : {"twitter.json", "citm_catalog.json", "canada.json"}) {
    files.push_back(tarnwick_test::data_path(std::string("benchmark-corpus/") + name));
  }
  for (const std::string& dir : {tarnwick_test::data_path("benchmark-corpus/roundtrip"),
                                 tarnwick_test::data_path("benchmark-corpus/jsonchecker"),
                                 tarnwick_test::data_path("json-test-suite/test_parsing")}) {
    for (const std::string& f : tarnwick_test::list_files(dir)) {
      if (f.size() > 5 && f.compare(f.size() - 5, 5, ".json") == 0) files.push_back(f);
    }
  }
  return files;
}

TEST_P(to_json_kernel, round_trips_every_accepted_corpus_file) {
  TARNWICK_REQUIRE_DATA();
  size_t checked = 0;
  for (const std::string& path : valid_corpus_files()) {
    const std::string name = path.substr(path.find_last_of('/') + 1);
    const auto content = tarnwick_test::read_file(path);
    ASSERT_TRUE(content.has_value()) << path;
    // The i_ files are valid where the parser takes them.
    tarnwick::parser probe = make_parser(GetParam());
    if (probe.parse(content->data(), content->size()).error != tarnwick::SUCCESS) {
      EXPECT_TRUE(name[0] == 'n' || name[0] == 'i' || name.find("fail") == 0) << name << " rejected";
      continue;
    }
    SCOPED_TRACE(name);
    const std::string text = check_round_trip(GetParam(), *content);
    const std::string fallback_text = [&] {
      tarnwick::parser p = make_parser("fallback");
      return to_json(p.parse(content->data(), content->size()));
    }();
    EXPECT_EQ(text, fallback_text) << "text depends on the kernel";
    checked++;
  }
  EXPECT_GT(checked, 100u);
}

INSTANTIATE_TEST_SUITE_P(kernels, to_json_kernel, testing::ValuesIn(tarnwick_test::kernel_names()),
                         tarnwick_test::kernel_param_name());

}  // namespace
