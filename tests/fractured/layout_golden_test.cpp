// Exact texts of the four layouts and their context rules.
#include <gtest/gtest.h>

#include <string>

#include "fractured_test_helpers.h"

namespace {

using fractured_test::format_json;
using fractured_test::parse_json;
using tarnwick::fractured_json_options;

std::string numbers_1_to(int n) {
  std::string json = "[";
  for (int i = 1; i <= n; ++i) {
    if (i > 1) json += ",";
    json += std::to_string(i);
  }
  return json + "]";
}

std::string repeat(char c, size_t n) { return std::string(n, c); }

TEST(FracturedGolden, CompactRowsOfTenAtDepthZero) {
  EXPECT_EQ(format_json(numbers_1_to(25)),
            "[\n"
            "    1, 2, 3, 4, 5, 6, 7, 8, 9, 10,\n"
            "    11, 12, 13, 14, 15, 16, 17, 18, 19, 20,\n"
            "    21, 22, 23, 24, 25\n"
            "]");
}

TEST(FracturedGolden, CompactRowsAtDepthOneInsideExpandedObject) {
  EXPECT_EQ(format_json("{\"a\":" + numbers_1_to(25) + "}"),
            "{\n"
            "    \"a\": [\n"
            "        1, 2, 3, 4, 5, 6, 7, 8, 9, 10,\n"
            "        11, 12, 13, 14, 15, 16, 17, 18, 19, 20,\n"
            "        21, 22, 23, 24, 25\n"
            "    ]\n"
            "}");
}

TEST(FracturedGolden, CompactRowBoundaries) {
  // Ten elements fit one row; the eleventh starts a new one after the comma.
  fractured_json_options narrow;
  narrow.inline_length_limit = 5;
  EXPECT_EQ(format_json(numbers_1_to(10), narrow),
            "[\n    1, 2, 3, 4, 5, 6, 7, 8, 9, 10\n]");
  EXPECT_EQ(format_json(numbers_1_to(11), narrow),
            "[\n    1, 2, 3, 4, 5, 6, 7, 8, 9, 10,\n    11\n]");
  fractured_json_options one_per_row = narrow;
  one_per_row.compact_items_per_row = 1;
  EXPECT_EQ(format_json("[1,2,3]", one_per_row), "[\n    1,\n    2,\n    3\n]");
  // With a line limit of 20, the first counted space already ends the row.
  fractured_json_options short_lines = narrow;
  short_lines.line_length_limit = 20;
  EXPECT_EQ(format_json("[10,20,30]", short_lines), "[\n    10,\n    20,\n    30\n]");
}

TEST(FracturedGolden, CompactRowsOfInlineObjectsFillTheSpaceBudget) {
  // Each object writes 11 counted spaces, each separator one more: nine fit
  // under the 120 budget, the other three go to the second row.
  std::string json = "[";
  for (int i = 0; i < 12; ++i) {
    if (i) json += ",";
    json += "{\"a\":1,\"b\":2,\"c\":3,\"d\":4,\"e\":5}";
  }
  json += "]";
  fractured_json_options options;
  options.use_tables = false;
  const std::string row_object = "{ \"a\": 1, \"b\": 2, \"c\": 3, \"d\": 4, \"e\": 5 }";
  std::string first_row = "    ";
  for (int i = 0; i < 9; ++i) first_row += (i ? ", " : "") + row_object;
  const std::string second_row = "    " + row_object + ", " + row_object + ", " + row_object;
  EXPECT_EQ(format_json(json, options), "[\n" + first_row + ",\n" + second_row + "\n]");
}

TEST(FracturedGolden, TableWithPaddedNameColumn) {
  EXPECT_EQ(format_json("[{\"id\":1,\"name\":\"alpha\",\"score\":10},"
                        "{\"score\":20,\"id\":2,\"name\":\"be\"},"
                        "{\"name\":\"gamma\",\"id\":3,\"score\":30}]"),
            "[\n"
            "    { \"id\": 1, \"name\": \"alpha\", \"score\": 10 },\n"
            "    { \"id\": 2, \"name\": \"be\"   , \"score\": 20 },\n"
            "    { \"id\": 3, \"name\": \"gamma\", \"score\": 30 }\n"
            "]");
}

TEST(FracturedGolden, DoubleColumnIsNineteenWide) {
  // 0.1 measures by its 17-digit rendering (19 characters) although it is
  // written as 0.1; 0.25 measures 4 and 3 measures 1.
  fractured_json_options options;
  options.inline_length_limit = 50;
  EXPECT_EQ(format_json("[{\"v\":0.1,\"z\":1},{\"v\":0.25,\"z\":2},{\"v\":3,\"z\":3}]",
                        options),
            "[\n"
            "    { \"v\": 0.1, \"z\": 1 },\n"
            "    { \"v\": 0.25" + repeat(' ', 15) + ", \"z\": 2 },\n"
            "    { \"v\": 3" + repeat(' ', 18) + ", \"z\": 3 }\n"
            "]");
}

TEST(FracturedGolden, TableMissingKeysDuplicatesAndContainerCells) {
  // A missing member is written as null and padded like a 4-wide value; a
  // row keeps only the first of a duplicate key; containers measure 4 and
  // are written in full on their row.
  // The third row shares a and c of the first row's a, b, c: similarity 0.5.
  fractured_json_options options;
  options.table_key_similarity = 0.5;
  EXPECT_EQ(format_json("[{\"a\":[1,2,3],\"b\":\"x\",\"c\":1},"
                        "{\"b\":\"yy\",\"c\":2,\"a\":7,\"a\":8},"
                        "{\"a\":123456,\"c\":3,\"d\":true}]",
                        options),
            "[\n"
            "    { \"a\": [ 1, 2, 3 ]  , \"b\": \"x\" , \"c\": 1, \"d\": null },\n"
            "    { \"a\": 7     , \"b\": \"yy\", \"c\": 2, \"d\": null },\n"
            "    { \"a\": 123456, \"b\": null, \"c\": 3, \"d\": true }\n"
            "]");
}

TEST(FracturedGolden, TableAtDepthOneAndWithoutSpacing) {
  const std::string rows = "[{\"id\":1,\"name\":\"alpha\"},{\"id\":2,\"name\":\"be\"},"
                           "{\"id\":3,\"name\":\"gamma\"},{\"id\":4,\"name\":\"delta\"}]";
  EXPECT_EQ(format_json("{\"rows\":" + rows + "}"),
            "{\n"
            "    \"rows\": [\n"
            "        { \"id\": 1, \"name\": \"alpha\" },\n"
            "        { \"id\": 2, \"name\": \"be\" },\n"
            "        { \"id\": 3, \"name\": \"gamma\" },\n"
            "        { \"id\": 4, \"name\": \"delta\" }\n"
            "    ]\n"
            "}");
  fractured_json_options tight;
  tight.pad_brackets = false;
  tight.space_after_comma = false;
  tight.inline_length_limit = 10;
  EXPECT_EQ(format_json("[{\"id\":1,\"name\":\"alpha\"},{\"id\":22,\"name\":\"be\"},"
                        "{\"id\":3,\"name\":\"gamma\"}]",
                        tight),
            "[\n"
            "    {\"id\": 1 ,\"name\": \"alpha\"},\n"
            "    {\"id\": 22,\"name\": \"be\"},\n"
            "    {\"id\": 3 ,\"name\": \"gamma\"}\n"
            "]");
}

TEST(FracturedGolden, TablesNestedInInlineContexts) {
  // The inner arrays are tables too, but written as cells of the outer table
  // they get no line breaks: rows follow each other after a bare comma.
  fractured_json_options options;
  options.inline_length_limit = 10;
  const std::string inner = "[{\"a\":1,\"b\":2},{\"a\":3,\"b\":4},{\"a\":5,\"b\":6}]";
  const std::string inner_text = "[{ \"a\": 1, \"b\": 2 },{ \"a\": 3, \"b\": 4 },{ \"a\": 5, \"b\": 6 }]";
  EXPECT_EQ(format_json("[{\"k\":" + inner + "},{\"k\":" + inner + "},{\"k\":" + inner + "}]",
                        options),
            "[\n"
            "    { \"k\": " + inner_text + " },\n"
            "    { \"k\": " + inner_text + " },\n"
            "    { \"k\": " + inner_text + " }\n"
            "]");
  // A table inside a compact array: same one-line form, and the compact
  // array's own row ends become bare commas inside the inline context.
  fractured_json_options rows = options;
  rows.compact_items_per_row = 2;
  rows.compact_element_depth_limit = 5;
  EXPECT_EQ(format_json("[[1,2,3,4,5]," + inner + "]", rows),
            "[\n"
            "    [1, 2,3, 4,5], " + inner_text + "\n"
            "]");
}

TEST(FracturedGolden, ExpandedInsideInlineContextStaysOnOneLine) {
  // The cell object is expanded by its own record (too long for the limit),
  // but as a table cell it is written on the row: no padding, bare commas.
  fractured_json_options options;
  options.inline_length_limit = 20;
  EXPECT_EQ(format_json("[{\"a\":{\"x\":1,\"y\":\"long text\"}},{\"a\":1},{\"a\":2}]", options),
            "[\n"
            "    { \"a\": {\"x\": 1,\"y\": \"long text\"} },\n"
            "    { \"a\": 1 },\n"
            "    { \"a\": 2 }\n"
            "]");
}

TEST(FracturedGolden, IndentWidths) {
  const std::string json = "{\"a\":{\"b\":1,\"c\":[1,2]},\"d\":\"x\"}";
  fractured_json_options options;
  options.inline_length_limit = 10;
  EXPECT_EQ(format_json(json, options),
            "{\n"
            "    \"a\": {\n"
            "        \"b\": 1,\n"
            "        \"c\": [ 1, 2 ]\n"
            "    },\n"
            "    \"d\": \"x\"\n"
            "}");
  options.indent_width = 2;
  EXPECT_EQ(format_json(json, options),
            "{\n"
            "  \"a\": {\n"
            "    \"b\": 1,\n"
            "    \"c\": [ 1, 2 ]\n"
            "  },\n"
            "  \"d\": \"x\"\n"
            "}");
  options.indent_width = 0;
  EXPECT_EQ(format_json(json, options),
            "{\n"
            "\"a\": {\n"
            "\"b\": 1,\n"
            "\"c\": [ 1, 2 ]\n"
            "},\n"
            "\"d\": \"x\"\n"
            "}");
}

TEST(FracturedGolden, NestedExpandedObjects) {
  // config's object is too long for one line, so both levels expand; the
  // expanded object inside an expanded array indents its members by 8.
  EXPECT_EQ(format_json("{\"config\":{\"first\":\"" + repeat('a', 40) + "\",\"second\":\"" +
                        repeat('b', 40) + "\"}}"),
            "{\n"
            "    \"config\": {\n"
            "        \"first\": \"" + repeat('a', 40) + "\",\n"
            "        \"second\": \"" + repeat('b', 40) + "\"\n"
            "    }\n"
            "}");
  fractured_json_options no_compact;
  no_compact.use_compact_arrays = false;
  EXPECT_EQ(format_json("[{\"first\":\"" + repeat('a', 40) + "\",\"second\":\"" +
                        repeat('b', 40) + "\"},[1]]",
                        no_compact),
            "[\n"
            "    {\n"
            "        \"first\": \"" + repeat('a', 40) + "\",\n"
            "        \"second\": \"" + repeat('b', 40) + "\"\n"
            "    },\n"
            "    [ 1 ]\n"
            "]");
  // One member that does not fit.
  EXPECT_EQ(format_json("{\"k\":\"" + repeat('z', 90) + "\"}"),
            "{\n    \"k\": \"" + repeat('z', 90) + "\"\n}");
}

TEST(FracturedGolden, EveryFlagOff) {
  const std::string json =
      "{\"list\":[1,2,3],\"obj\":{\"a\":1,\"b\":true},"
      "\"rows\":[{\"id\":1,\"n\":\"x\"},{\"id\":2,\"n\":\"y\"},{\"id\":3,\"n\":\"z\"}],"
      "\"nums\":" + numbers_1_to(30) + "}";
  std::string one_per_line;
  for (int i = 1; i <= 30; ++i) one_per_line += (i > 1 ? ",\n        " : "        ") + std::to_string(i);
  fractured_json_options off;
  off.use_tables = false;
  off.use_compact_arrays = false;
  off.pad_brackets = false;
  off.space_after_colon = false;
  off.space_after_comma = false;
  EXPECT_EQ(format_json(json, off),
            "{\n"
            "    \"list\":[1,2,3],\n"
            "    \"obj\":{\"a\":1,\"b\":true},\n"
            "    \"rows\":[{\"id\":1,\"n\":\"x\"},{\"id\":2,\"n\":\"y\"},{\"id\":3,\"n\":\"z\"}],\n"
            "    \"nums\":[\n" + one_per_line + "\n"
            "    ]\n"
            "}");
  // The same with the defaults, for contrast.
  EXPECT_EQ(format_json(json),
            "{\n"
            "    \"list\": [ 1, 2, 3 ],\n"
            "    \"obj\": { \"a\": 1, \"b\": true },\n"
            "    \"rows\": [ { \"id\": 1, \"n\": \"x\" }, { \"id\": 2, \"n\": \"y\" }, "
            "{ \"id\": 3, \"n\": \"z\" } ],\n"
            "    \"nums\": [\n"
            "        1, 2, 3, 4, 5, 6, 7, 8, 9, 10,\n"
            "        11, 12, 13, 14, 15, 16, 17, 18, 19, 20,\n"
            "        21, 22, 23, 24, 25, 26, 27, 28, 29, 30\n"
            "    ]\n"
            "}");
}

TEST(FracturedGolden, InlineSpacingFlags) {
  struct case_t {
    const char* json;
    bool pad, colon, comma;
    const char* expected;
  };
  const case_t cases[] = {
      {"[1,2,3]", true, true, true, "[ 1, 2, 3 ]"},
      {"[1,2,3]", false, true, true, "[1, 2, 3]"},
      {"[1,2,3]", true, true, false, "[ 1,2,3 ]"},
      {"[7]", true, true, true, "[ 7 ]"},
      {"{\"a\":1,\"b\":true}", true, true, true, "{ \"a\": 1, \"b\": true }"},
      {"{\"a\":1,\"b\":true}", true, false, true, "{ \"a\":1, \"b\":true }"},
      {"{\"a\":1,\"b\":true}", false, false, false, "{\"a\":1,\"b\":true}"},
      {"[]", true, true, true, "[]"},
      {"{}", true, true, true, "{}"},
      {"[[],{}]", true, true, true, "[ [], {} ]"},
      {"true", true, true, true, "true"},
      {"\"s\"", true, true, true, "\"s\""},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.json);
    fractured_json_options options;
    options.pad_brackets = c.pad;
    options.space_after_colon = c.colon;
    options.space_after_comma = c.comma;
    EXPECT_EQ(format_json(c.json, options), c.expected);
  }
}

TEST(FracturedGolden, ExpandedWithoutSpaceAfterColon) {
  fractured_json_options options;
  options.space_after_colon = false;
  EXPECT_EQ(format_json("{\"k\":\"" + repeat('z', 90) + "\"}", options),
            "{\n    \"k\":\"" + repeat('z', 90) + "\"\n}");
}

TEST(FracturedGolden, ExpandedArrayOfDeepElements) {
  // Elements deeper than the compact limit: one per line.
  EXPECT_EQ(format_json("[[[1]],[[2]],[[3]],[[" + repeat('9', 1) + "]]]",
                        [] {
                          fractured_json_options o;
                          o.inline_length_limit = 5;
                          return o;
                        }()),
            "[\n    [ [ 1 ] ],\n    [ [ 2 ] ],\n    [ [ 3 ] ],\n    [ [ 9 ] ]\n]");
}

TEST(FracturedGolden, LargeTableWithoutTheCellCache) {
  // 40,000 rows of two columns exceed the cells the widths pass keeps, so
  // the writing pass looks every row up again; the text must not change.
  std::string json = "[";
  std::string expected = "[\n";
  for (int i = 0; i < 40000; ++i) {
    json += (i ? ",{\"b\":0,\"a\":" : "{\"b\":0,\"a\":") + std::to_string(i) + "}";
    std::string number = std::to_string(i);
    expected += (i ? ",\n" : "") + std::string("    { \"a\": ") + number +
                std::string(5 - number.size(), ' ') + ", \"b\": 0 }";
  }
  json += "]";
  expected += "\n]";
  EXPECT_EQ(format_json(json), expected);
}

TEST(FracturedGolden, DeepNesting) {
  // As deep as the parser allows: every level writes and closes properly.
  std::string json;
  for (int i = 0; i < 500; ++i) json += "{\"k\":[";
  json += "1";
  for (int i = 0; i < 500; ++i) json += "]}";
  const std::string text = format_json(json);
  EXPECT_EQ(text.substr(0, 13), "{\n    \"k\": [\n");
  EXPECT_EQ(text.substr(text.size() - 2), "\n}");
  size_t lines = 1;
  for (char c : text) lines += c == '\n';
  // Every level breaks open and close, except the innermost arrays and
  // objects that fit on one line.
  EXPECT_GT(lines, 1900u);
}

}  // namespace

