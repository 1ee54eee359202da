// fractured_json_options::lossless(): the defaults with tables off, under
// which formatting changes whitespace only, where the default (tables on)
// rewrites rows of similar objects.
#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"
#include "tarnwick/fractured_json.h"
#include "tarnwick/parser.h"
#include "tarnwick/to_json.h"

namespace {

using tarnwick::fractured_json;
using tarnwick::fractured_json_options;

static_assert(!fractured_json_options::lossless().use_tables, "usable in constant expressions");

// The compact text of the document that `pretty` parses back to.
std::string reparsed(const std::string& pretty) {
  tarnwick::parser p;
  p.set_keep_big_integers(true);
  const auto back = p.parse(pretty.data(), pretty.size());
  EXPECT_EQ(back.error, tarnwick::SUCCESS);
  return tarnwick::to_json(back);
}

TEST(fractured_lossless, is_the_defaults_without_tables) {
  const fractured_json_options o = fractured_json_options::lossless();
  fractured_json_options expected;
  expected.use_tables = false;
  EXPECT_EQ(o.line_length_limit, expected.line_length_limit);
  EXPECT_EQ(o.inline_length_limit, expected.inline_length_limit);
  EXPECT_EQ(o.inline_depth_limit, expected.inline_depth_limit);
  EXPECT_EQ(o.compact_element_depth_limit, expected.compact_element_depth_limit);
  EXPECT_EQ(o.indent_width, expected.indent_width);
  EXPECT_EQ(o.use_tables, expected.use_tables);
  EXPECT_EQ(o.table_min_rows, expected.table_min_rows);
  EXPECT_EQ(o.table_key_similarity, expected.table_key_similarity);
  EXPECT_EQ(o.use_compact_arrays, expected.use_compact_arrays);
  EXPECT_EQ(o.compact_items_per_row, expected.compact_items_per_row);
  EXPECT_EQ(o.pad_brackets, expected.pad_brackets);
  EXPECT_EQ(o.space_after_colon, expected.space_after_colon);
  EXPECT_EQ(o.space_after_comma, expected.space_after_comma);
}

// Rows that a table rewrites: a missing member, another order, a repeated
// key. The default changes them; lossless() gives back the very document.
TEST(fractured_lossless, keeps_what_a_table_would_rewrite) {
  const std::string json =
      R"({"rows":[{"e":"first row","d":1,"c":2,"b":3,"a":4},{"a":5,"b":6,"c":7,"d":8},)"
      R"({"a":9,"b":10,"c":11,"d":12,"e":"repeated","e":"again"},{"a":13,"b":14,"c":15,"d":16,"e":"x"}]})";
  tarnwick::parser p;
  const auto doc = p.parse(json.data(), json.size());
  ASSERT_EQ(doc.error, tarnwick::SUCCESS);
  const std::string original = tarnwick::to_json(doc);
  const std::string with_tables = fractured_json(doc);
  const std::string lossless = fractured_json(doc, fractured_json_options::lossless());
  EXPECT_NE(reparsed(with_tables), original) << with_tables;
  EXPECT_EQ(reparsed(lossless), original) << lossless;
}

TEST(fractured_lossless, twitter_keeps_every_member) {
  TARNWICK_REQUIRE_DATA();
  const auto text = tarnwick_test::read_file(tarnwick_test::data_dir() + "/benchmark-corpus/twitter.json");
  ASSERT_TRUE(text.has_value());
  tarnwick::parser p;
  const auto doc = p.parse(text->data(), text->size());
  ASSERT_EQ(doc.error, tarnwick::SUCCESS);
  const std::string original = tarnwick::to_json(doc);
  const std::string with_tables = reparsed(fractured_json(doc));
  // The default adds members the tweets lacked.
  EXPECT_GT(with_tables.size(), original.size());
  EXPECT_EQ(reparsed(fractured_json(doc, fractured_json_options::lossless())), original);
}

}  // namespace
