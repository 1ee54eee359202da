// Measurements, the table test and the layout decisions of the analysis.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "fractured/base_formatter.h"
#include "fractured/structure_analyzer.h"
#include "fractured_test_helpers.h"

namespace {

using fractured_test::parse_json;
using tarnwick::fractured_json_options;
using tarnwick::dom::array;
using tarnwick::dom::element;
using tarnwick::dom::object;
using namespace tarnwick::internal;

// Measures a JSON text as a root at depth 0. The document and the analyzer are destroyed on
// return, so callers may read only what the record itself holds.
element_metrics analyze(std::string_view json, const fractured_json_options& options = {}) {
  const auto doc = parse_json(json);
  const structure_analyzer analyzer(options);
  return analyzer.analyze_element(doc.root, 0);
}

TEST(FracturedAnalysis, ScalarLengths) {
  struct case_t {
    const char* json;
    uint64_t length;
  };
  const case_t cases[] = {
      {"-5", 2},
      {"0", 1},
      {"9", 1},
      {"10", 2},
      {"-9223372036854775808", 20},
      {"9223372036854775807", 19},
      {"18446744073709551615", 20},
      {"0.1", 19},  // %.17g gives 0.10000000000000001
      {"1.5", 3},
      {"100.0", 3},
      {"1e22", 5},
      {"1e16", 17},
      {"true", 4},
      {"false", 5},
      {"null", 4},
      {"\"\"", 2},
      {"\"abc\"", 5},
      {"\"a\\\"b\"", 6},
      {"\"\\u0001\"", 4},
      {"\"\\\\\\n\\t\"", 8},
      {"\"\xc3\xa9\"", 4},
      {"123456789012345678901234567890", 0},  // big integers measure 0
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.json);
    const element_metrics record = analyze(c.json);
    EXPECT_EQ(record.inline_length, c.length);
    EXPECT_EQ(record.nesting_depth, 0u);
    EXPECT_EQ(record.member_count, 0u);
    EXPECT_TRUE(record.fits_inline);
    EXPECT_FALSE(record.uniform_rows);
    EXPECT_EQ(record.layout, inline_layout);
    EXPECT_TRUE(record.children.empty());
  }
}

TEST(FracturedAnalysis, StringLengthMatchesBytewiseRuleAtEveryLength) {
  // The 8-bytes-at-a-time count must equal the byte rule wherever the
  // special bytes fall, including every byte value in every lane.
  std::mt19937_64 rng(7);
  for (int round = 0; round < 2000; ++round) {
    // Lengths 0 to 39 give from zero to four whole 8-byte groups, with every possible remainder of
    // 0 to 7 bytes. The fixed seed makes a failing round repeatable.
    const size_t n = rng() % 40;
    std::string text;
    uint64_t expected = 2;
    for (size_t i = 0; i < n; ++i) {
      // The unsigned char matters: as a signed char, bytes from 0x80 up would be negative, pass
      // the < 0x20 test and be counted twice.
      const unsigned char c = static_cast<unsigned char>(rng());
      text += static_cast<char>(c);
      expected += (c < 0x20 || c == '"' || c == '\\') ? 2 : 1;
    }
    ASSERT_EQ(escaped_length_estimate(text), expected) << "round " << round;
  }
  for (int byte = 0; byte < 256; ++byte) {
    for (size_t lane = 0; lane < 8; ++lane) {
      // Exactly one 8-byte group, so the byte under test goes through the grouped count and not
      // the remainder. Eight plain bytes and two quotes give the 10 below, and a special byte adds
      // 1.
      std::string text(8, 'a');
      text[lane] = static_cast<char>(byte);
      const uint64_t special = (byte < 0x20 || byte == '"' || byte == '\\') ? 1 : 0;
      ASSERT_EQ(escaped_length_estimate(text), 10 + special) << byte << " at " << lane;
    }
  }
}

TEST(FracturedAnalysis, DoubleWidthFollowsSnprintf) {
  std::mt19937_64 rng(11);
  for (int i = 0; i < 2000; ++i) {
    uint64_t bits = rng();
    double value;
    // Reinterprets random bits as a double, which reaches tiny, huge and negative values that a
    // uniform distribution would hardly produce. Infinities and NaNs are skipped next, as JSON has
    // no number for them.
    std::memcpy(&value, &bits, sizeof value);
    if (!std::isfinite(value)) continue;
    char text[64];
    // snprintf returns the length without the terminating null, which is the width wanted. The
    // longest %.17g text of a double has 24 characters, so the buffer never cuts it.
    const int expected = std::snprintf(text, sizeof text, "%.17g", value);
    ASSERT_EQ(double_measure(value), expected) << text;
  }
}

TEST(FracturedAnalysis, ContainerRecords) {
  struct case_t {
    const char* json;
    uint64_t depth, length, members;
    bool fits;
    layout_kind layout;
  };
  // Each length counts two brackets, 2 for every comma or colon with its blank, and the members,
  // but no padding inside brackets. [1,2,3] gives 2 + 3 + 4 = 9. The name/tags object gives 2 + (6
  // + 2 + 3) + 2 + (6 + 2 + 9) = 32. An empty container already has depth 1, while scalars have 0.
  const case_t cases[] = {
      {"[]", 1, 2, 0, true, inline_layout},
      {"{}", 1, 2, 0, true, inline_layout},
      {"[1,2,3]", 1, 9, 3, true, inline_layout},
      {"[\"a\\\"b\"]", 1, 8, 1, true, inline_layout},
      {"{\"name\":\"x\",\"tags\":[1,2,3]}", 2, 32, 2, true, inline_layout},
      {"[[[]]]", 3, 6, 1, false, expanded_layout},  // too deep for one line
      {"{\"a\":{\"b\":{}}}", 3, 16, 1, false, expanded_layout},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.json);
    const element_metrics record = analyze(c.json);
    EXPECT_EQ(record.nesting_depth, c.depth);
    EXPECT_EQ(record.inline_length, c.length);
    EXPECT_EQ(record.member_count, c.members);
    EXPECT_EQ(record.fits_inline, c.fits);
    EXPECT_EQ(record.layout, c.layout);
    EXPECT_EQ(record.children.size(), c.members);
  }
}

TEST(FracturedAnalysis, LimitsAreInclusive) {
  fractured_json_options options;
  // The array measures exactly 9, so a limit of 9 still admits it and 8 does not. The depth limit
  // below works the same way for [[1]], whose depth is 2.
  options.inline_length_limit = 9;
  EXPECT_TRUE(analyze("[1,2,3]", options).fits_inline);
  options.inline_length_limit = 8;
  EXPECT_FALSE(analyze("[1,2,3]", options).fits_inline);
  // Back to the defaults, so that the length limit of 8 does not decide the depth checks.
  options = {};
  options.inline_depth_limit = 2;
  EXPECT_TRUE(analyze("[[1]]", options).fits_inline);
  options.inline_depth_limit = 1;
  EXPECT_FALSE(analyze("[[1]]", options).fits_inline);
  // The measured length ignores the spacing flags.
  options = {};
  options.pad_brackets = false;
  options.space_after_comma = false;
  options.space_after_colon = false;
  // The sum is 2 for the braces, 3 for the quoted key, 2 for the colon and its blank, and 6 for
  // the inner array: 13, as if the spacing flags were still on.
  EXPECT_EQ(analyze("{\"a\":[1,2]}", options).inline_length, 2u + 3 + 2 + 6);
}

TEST(FracturedAnalysis, LayoutChoice) {
  fractured_json_options narrow;
  // Low enough that none of the cases fits on one line, so the choice between table, compact and
  // expanded is what gets tested. The shortest is [[[1]],[[2]]] with a length of 14.
  narrow.inline_length_limit = 10;
  struct case_t {
    const char* name;
    const char* json;
    fractured_json_options options;
    layout_kind layout;
  };
  fractured_json_options no_tables = narrow;
  no_tables.use_tables = false;
  // Built on no_tables, so both tables and compact arrays are off and expanded is all that
  // remains.
  fractured_json_options no_compact = no_tables;
  no_compact.use_compact_arrays = false;
  const case_t cases[] = {
      {"flat objects become a table", "[{\"a\":1,\"b\":2},{\"a\":1,\"b\":2},{\"a\":1,\"b\":2}]",
       narrow, table_layout},
      {"no tables: compact", "[{\"a\":1,\"b\":2},{\"a\":1,\"b\":2},{\"a\":1,\"b\":2}]", no_tables,
       compact_layout},
      {"two rows are too few", "[{\"a\":1,\"b\":2},{\"a\":1,\"b\":2}]", narrow, compact_layout},
      {"no compact: expanded", "[1,2,3,4,5,6]", no_compact, expanded_layout},
      {"deep elements: expanded", "[[[1]],[[2]]]", narrow, expanded_layout},
      {"scalars: compact", "[1,2,3,4,5,6]", narrow, compact_layout},
      {"long object: expanded", "{\"key\":\"0123456789\"}", narrow, expanded_layout},
  };
  // The order of preference shows in the cases: the same three rows are a table when tables are
  // allowed and compact when they are not. A long object is expanded although it is flat, because
  // the compact layout is for arrays.
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(analyze(c.json, c.options).layout, c.layout);
  }
}

TEST(FracturedAnalysis, UniformityAndColumns) {
  fractured_json_options options;
  const structure_analyzer analyzer(options);
  struct case_t {
    const char* json;
    bool uniform;
    std::vector<std::string> keys;
  };
  // Rows are compared by their key sets, as shared keys divided by all distinct keys. {a,b}
  // against {a,c} shares 1 of 3, which is too little. Fewer than three rows, or a row that is not
  // an object, also rules out a table.
  const case_t cases[] = {
      {"[{\"a\":1,\"b\":2},{\"a\":1,\"b\":2},{\"a\":1,\"b\":2}]", true, {"a", "b"}},
      // 1.0, 5/6, 1.0 against the first: all pass, columns are the union.
      {"[{\"a\":1,\"b\":1,\"c\":1,\"d\":1,\"e\":1},{\"a\":1,\"b\":1,\"c\":1,\"d\":1,\"e\":1,"
       "\"f\":1},{\"a\":1,\"b\":1,\"c\":1,\"d\":1,\"e\":1}]",
       true,
       {"a", "b", "c", "d", "e", "f"}},
      // 1/3 for the second row.
      {"[{\"a\":1,\"b\":1},{\"a\":1,\"c\":1},{\"a\":1,\"b\":1}]", false, {}},
      {"[{\"a\":1},2,{\"a\":1}]", false, {}},
      {"[{\"a\":1},{\"a\":1}]", false, {}},
      {"[{},{},{}]", false, {}},  // nothing in common
      // Key order does not matter; columns ascend by bytes.
      {"[{\"score\":1,\"name\":1,\"id\":1},{\"id\":1,\"score\":1,\"name\":1},"
       "{\"name\":1,\"id\":1,\"score\":1}]",
       true,
       {"id", "name", "score"}},
      // A duplicate key counts once; a proper prefix sorts first; bytes
      // compare unsigned.
      {"[{\"ab\":1,\"a\":1,\"a\":2,\"\xc3\xa9\":0},{\"a\":1,\"ab\":1,\"\xc3\xa9\":0},"
       "{\"\xc3\xa9\":0,\"ab\":1,\"a\":1}]",
       true,
       {"a", "ab", "\xc3\xa9"}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.json);
    const auto doc = parse_json(c.json);
    const array rows(doc.root.document_ptr, doc.root.tape_index);
    // Starts with a stale entry to show that the call replaces the caller's list, and leaves it
    // empty when the rows are not uniform.
    std::vector<std::string> keys = {"left over"};
    EXPECT_EQ(analyzer.check_array_uniformity(rows, keys), c.uniform);
    EXPECT_EQ(keys, c.keys);
  }
}

TEST(FracturedAnalysis, SimilarityIsAgainstTheFirstRow) {
  // Each row is 0.8 alike to its neighbour but the third only 0.6 to the
  // first: no table.
  fractured_json_options options;
  const structure_analyzer analyzer(options);
  // The first row has the keys a to d, and the third has a, b, c and e: 3 shared of 5 distinct.
  // Comparing neighbours instead would give 4 of 5 both times and accept the array.
  const auto doc = parse_json(
      "[{\"a\":1,\"b\":1,\"c\":1,\"d\":1},{\"a\":1,\"b\":1,\"c\":1,\"d\":1,\"e\":1},"
      "{\"a\":1,\"b\":1,\"c\":1,\"e\":1}]");
  std::vector<std::string> keys;
  EXPECT_FALSE(analyzer.check_array_uniformity(array(doc.root.document_ptr, doc.root.tape_index),
                                               keys));
  EXPECT_TRUE(keys.empty());
  // A threshold above 1 rejects even identical rows.
  fractured_json_options strict;
  // Identical rows reach a similarity of 1.0 at most, so no array can meet this threshold.
  strict.table_key_similarity = 1.5;
  const structure_analyzer strict_analyzer(strict);
  const auto same = parse_json("[{\"a\":1},{\"a\":1},{\"a\":1}]");
  EXPECT_FALSE(strict_analyzer.check_array_uniformity(
      array(same.root.document_ptr, same.root.tape_index), keys));
}

TEST(FracturedAnalysis, ObjectSimilarity) {
  fractured_json_options options;
  const structure_analyzer analyzer(options);
  struct case_t {
    const char* a;
    const char* b;
    double similarity;
  };
  // Two empty objects are defined as fully alike, which avoids 0 divided by 0, while one empty
  // side gives 0. A repeated key counts once, so {a,a} against {a} is 1.0.
  const case_t cases[] = {
      {"{}", "{}", 1.0},
      {"{\"a\":1}", "{}", 0.0},
      {"{\"a\":1,\"b\":2}", "{\"b\":0,\"a\":0}", 1.0},
      {"{\"a\":1,\"b\":2}", "{\"a\":1,\"c\":2}", 1.0 / 3.0},
      {"{\"a\":1,\"a\":2}", "{\"a\":1}", 1.0},
      {"{\"a\":1,\"b\":1,\"c\":1,\"d\":1,\"e\":1}", "{\"a\":1,\"b\":1,\"c\":1,\"d\":1,\"e\":1,\"f\":1}",
       5.0 / 6.0},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " ~ " + c.b);
    // Both documents are named locals because the objects below refer to them through
    // document_ptr, so they must live until the comparison is done.
    const auto a = parse_json(c.a);
    const auto b = parse_json(c.b);
    EXPECT_DOUBLE_EQ(analyzer.compute_object_similarity(object(a.root.document_ptr, a.root.tape_index),
                                                        object(b.root.document_ptr, b.root.tape_index)),
                     c.similarity);
  }
}

TEST(FracturedAnalysis, TreeMirrorsTheValue) {
  const element_metrics record = analyze("{\"a\":[1,{\"b\":\"xy\"}],\"c\":null}");
  // Stops before the indexing below if the count is wrong. Children follow the members' order, and
  // a key has no record of its own: children[0] is the array stored under "a" and children[1] is
  // the null.
  ASSERT_EQ(record.children.size(), 2u);
  EXPECT_EQ(record.children[0].member_count, 2u);
  ASSERT_EQ(record.children[0].children.size(), 2u);
  EXPECT_EQ(record.children[0].children[1].children.size(), 1u);
  // This is the string "xy", two letters and two quotes. It sits inside an object in an array in
  // the root, hence the depth of 3 checked below.
  EXPECT_EQ(record.children[0].children[1].children[0].inline_length, 4u);
  EXPECT_EQ(record.children[1].inline_length, 4u);
  EXPECT_EQ(record.nesting_depth, 3u);
  // Records copy deeply.
  element_metrics copy = record;
  // Clearing a nested list in the copy would also empty the original if the two shared their
  // children.
  copy.children[0].children.clear();
  EXPECT_EQ(record.children[0].children.size(), 2u);
}

}  // namespace
