// Vector stage 1 edge cases, and the places where it deliberately differs
// from the scalar kernel on invalid input.
#include <string>
#include <vector>

#include "kernel_helpers.h"

namespace kernels_test {
namespace {

using namespace tarnwick;

// One row of the table below. Rows are brace-initialised in field order, so adding or moving a
// field means editing all of them.
struct edge_case {
  const char* what;
  std::string text;
  stage1_mode mode;
  error_code result;
  std::vector<uint32_t> indexes;  // checked when the count is written
};

// Pads so that the next byte lands on a chosen offset: spaces(63) + "\"" puts the quote at 63, the
// last byte of the first 64-byte block.
std::string spaces(size_t n) { return std::string(n, ' '); }

// Table test: each row runs on a new parser made by run_stage1, so no row sees the count or
// indexes of another.
TEST_P(vector_kernel, stage1_edge_cases) {
  // 138 bytes with the quotes. Placed after "[", it opens at 1 and closes at 138, so it crosses
  // two block boundaries, and the six operators at 102 to 107 must get no index. The next indexes
  // are 139, 140 and 141.
  const std::string long_string = "\"" + std::string(100, 'x') + "[{,:}]" + std::string(30, 'y') + "\"";
  // Offsets are counted in bytes of the built text. In the 128-byte step row, the backslashes sit
  // at 126, 127 and 128, so the quote at 129 is escaped, the one at 131 closes the string, and the
  // comma and the 2 are indexed at 132 and 133. "1\x0c" "2" is two literals because a hex escape
  // would otherwise take the 2 as another digit.
  const std::vector<edge_case> cases = {
      {"operators, key quote, scalar starts", R"({"a":[1,true]})", whole_input, SUCCESS,
       {0, 1, 4, 5, 6, 7, 8, 12, 13}},
      {"a string across blocks hides its operators", "[" + long_string + ",1]", whole_input, SUCCESS,
       {0, 1, static_cast<uint32_t>(1 + long_string.size()), static_cast<uint32_t>(2 + long_string.size()),
        static_cast<uint32_t>(3 + long_string.size())}},
      {"opening quote as byte 63, closed in the next block, then a colon",
       spaces(63) + "\"" + std::string(10, 'k') + "\":", whole_input, SUCCESS, {63, 75}},
      {"even backslash run ending at 63: the quote at 64 closes",
       "\"" + std::string(60, 'a') + "\\\\" + "\"" + ",1", whole_input, SUCCESS, {0, 64, 65}},
      {"odd backslash run ending at 63: the quote at 64 is escaped",
       "\"" + std::string(59, 'a') + "\\\\\\" + "\"" + ",1\"", whole_input, SUCCESS, {0}},
      {"odd run across the 128-byte step",
       "\"" + std::string(125, 'a') + "\\" + "\\\\" + "\"" + "x\",2", whole_input, SUCCESS, {0, 132, 133}},
      {"form feed between values is an operator", "1\x0c" "2", whole_input, SUCCESS, {0, 1, 2}},
      {"0x1A between values is an operator", "1 \x1a 2", whole_input, SUCCESS, {0, 2, 4}},
      {"a quote after a scalar byte gets no index", "abc\"de\"", whole_input, SUCCESS, {0}},
      {"...but opens a string region", "ab\"c,d\",1", whole_input, SUCCESS, {0, 7, 8}},
      {"control byte after a backslash is unescaped", "[\"\\\x01\"]", whole_input, UNESCAPED_CHARS, {}},
      {"unclosed string", "\"abc", whole_input, UNCLOSED_STRING, {}},
      {"unclosed string in stream_batch", "\"abc", stream_batch, CAPACITY, {}},
      {"unclosed string in stream_last_batch", "\"abc", stream_last_batch, EMPTY, {}},
      {"backslash last", "\"ab\\", whole_input, UNCLOSED_STRING, {}},
      {"a cut-off sequence after a document is trimmed", "[1]\xe2\x82", stream_batch, SUCCESS, {0, 1, 2}},
      {"a batch of only a cut-off lead", "\xc3", stream_batch, UTF8_ERROR, {}},
      // No later batch can complete it: invalid, not silently dropped.
      {"the last batch ends in a cut-off sequence", "[1] \xc3", stream_last_batch, UTF8_ERROR,
       {0, 1, 2}},
      {"the last batch ends in a cut-off string", "[1] \"\xe2\x82", stream_last_batch,
       UTF8_ERROR, {0, 1, 2}},
      {"three bytes that trim to nothing", "\xf0\x9f\x98", stream_last_batch, UTF8_ERROR, {}},
      {"64 bytes ending in a lead (incomplete end)", spaces(63) + "\xc3", whole_input, UTF8_ERROR, {63}},
      {"63 bytes ending in a lead (space padding)", spaces(62) + "\xc3", whole_input, UTF8_ERROR, {62}},
      {"128 bytes ending in a lead", spaces(127) + "\xc3", whole_input, UTF8_ERROR, {127}},
      {"non-ASCII outside strings is checked", "42\xff", whole_input, UTF8_ERROR, {0}},
      {"valid non-ASCII outside strings", "\xc3\xa9", whole_input, SUCCESS, {0}},
      {"unclosed wins over unescaped", "\"\x01", whole_input, UNCLOSED_STRING, {}},
      {"unescaped wins over bad UTF-8", "\"\x01\xff\"", whole_input, UNESCAPED_CHARS, {}},
      {"bad UTF-8 before a control byte: still unescaped", "\"\xff\x01\"", whole_input, UNESCAPED_CHARS, {}},
      {"only whitespace", " \t\r\n ", whole_input, EMPTY, {}},
      {"only whitespace, 200 bytes", spaces(200), whole_input, EMPTY, {}},
      {"stream_batch keeps complete documents", "[1,2] [3,", stream_batch, SUCCESS, {0, 1, 2, 3, 4}},
      {"stream_batch of one incomplete document", "[1,[2", stream_batch, CAPACITY, {}},
      {"stream_batch of a late incomplete document", "  [1,[2", stream_batch, EMPTY, {}},
      {"stream_batch with a trailing scalar document", "[1] 2", stream_batch, SUCCESS, {0, 1, 2, 4}},
      {"stream_last_batch records the cut-off start", "{\"a\":1} {\"b\"", stream_last_batch, SUCCESS,
       {0, 1, 4, 5, 6}},
  };
  for (const edge_case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + hex(c.text));
    const stage1_outcome o = run_stage1(name(), c.text, c.mode);
    EXPECT_EQ(o.result, c.result);
    // After these results the count is not relied on, so the indexes say nothing. A UTF8_ERROR is
    // ambiguous: an empty list marks a row where nothing is left to scan, as with a lone "\xc3",
    // while "42\xff" is still scanned and must leave {0}. EMPTY rows are compared too, and must
    // give no indexes.
    if (o.result != UNCLOSED_STRING && o.result != UNESCAPED_CHARS && o.result != CAPACITY &&
        !(o.result == UTF8_ERROR && c.indexes.empty())) {
      // This checks the count as well, since run_stage1 copies exactly that many entries.
      EXPECT_EQ(o.indexes, c.indexes);
    }
  }
}

// The scalar kernel's answers to the same inputs, where they differ.
TEST_P(vector_kernel, stage1_differs_from_scalar_only_as_intended) {
  struct difference {
    const char* what;
    std::string text;
    stage1_mode mode;
  };
  const difference cases[] = {
      {"form feed outside strings", "1\x0c" "2", whole_input},
      {"0x1A outside strings", "[1\x1a]", whole_input},
      {"quote after a scalar byte", "ab\"c,d\",1", whole_input},
      {"non-ASCII outside strings", "42\xff", whole_input},
      {"control byte after a backslash", "[\"\\\x01\"]", whole_input},
      {"priority: unescaped over a later UTF-8 fault", "\"\x01\xff\"", whole_input},
      {"cut-off UTF-8 outside strings in a stream", "[1] 2\xe2\x82", stream_batch},
  };
  for (const difference& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + hex(c.text));
    // Equality covers result, count, indexes and trailing entries, so a difference in any one of
    // them is enough. The row fails once both kernels agree completely.
    EXPECT_FALSE(run_stage1(name(), c.text, c.mode) == run_stage1("fallback", c.text, c.mode));
  }
}

// A single parser serves all the runs here, because the test is about what an earlier success
// leaves behind after later calls fail.
TEST_P(any_kernel, stage1_entry_checks_leave_the_array_alone) {
  auto parser = tarnwick_test::make_parser(name(), 16);
  auto run = [&](const std::string& t, size_t len, stage1_mode mode) {
    return parser->stage1(reinterpret_cast<const uint8_t*>(t.data()), len, mode);
  };
  const std::string first = "[1,2]";
  ASSERT_EQ(run(first, first.size(), whole_input), SUCCESS);
  ASSERT_EQ(parser->structural_count, 5u);
  // Eight entries are the five indexes of "[1,2]", one for each byte, plus the three trailing ones
  // written after them.
  const std::vector<uint32_t> before(parser->structural_positions, parser->structural_positions + 8);
  auto unchanged = [&] {
    EXPECT_EQ(parser->structural_count, 5u);
    EXPECT_EQ(std::vector<uint32_t>(parser->structural_positions, parser->structural_positions + 8), before);
  };
  // One byte over the capacity of 16 given to make_parser.
  EXPECT_EQ(run(std::string(17, ' '), 17, whole_input), CAPACITY);
  unchanged();
  EXPECT_EQ(run(first, 0, whole_input), EMPTY);
  unchanged();
  // The remaining checks are for the vector kernels only.
  if (name() == "fallback") return;
  // Both bytes belong to a cut-off three-byte sequence, so trimming the batch leaves nothing to
  // scan and the call fails before any write.
  EXPECT_EQ(run("\xe2\x82", 2, stream_batch), UTF8_ERROR);
  unchanged();
  // These two fail before the count is written (the indexes are).
  EXPECT_EQ(run("\"abc", 4, whole_input), UNCLOSED_STRING);
  // The 5 is still the count of the first run. Only the count is compared, as the positions may
  // have been overwritten, so unchanged() would not fit here.
  EXPECT_EQ(parser->structural_count, 5u);
  EXPECT_EQ(run("\"a\x01\"", 4, whole_input), UNESCAPED_CHARS);
  EXPECT_EQ(parser->structural_count, 5u);
}

// Inputs that are structural at every byte, with the index array exactly
// as large as the capacity requires: the per-block group writes must stay
// inside it (the sanitizer build checks the bounds).
TEST_P(vector_kernel, stage1_dense_structurals_fit_the_array) {
  // Covers every fill of the last block, from a single byte up to four full blocks and 44 bytes.
  for (size_t len = 1; len <= 300; len++) {
    std::string text;
    // A digit that follows a comma starts a new scalar, and a comma is an operator, so "1,1" gives
    // 0, 1 and 2.
    for (size_t i = 0; i < len; i++) text += (i % 2) ? ',' : '1';
    const stage1_outcome expected = run_stage1("fallback", text);
    const stage1_outcome got = run_stage1(name(), text);
    ASSERT_EQ(got, expected) << "length " << len;
    // Comparing with the scalar kernel alone would pass if both missed the same index.
    ASSERT_EQ(got.count, len);
  }
}

}  // namespace
}  // namespace kernels_test
