/*
 * Runs the stage1 scan of the "fallback" kernel over hand-written texts, cut-off endings and
 * generated documents, and compares its error code and index list with known answers. Complete
 * texts go through run_fallback, which copies the parser's results into a plain struct. The
 * stream, entry-check and overread tests call a parser directly, because they need other
 * capacities, modes or raw entries. Each parser needs a capacity of at least the text length
 * before stage1 is called.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using tarnwick::error_code;
using tarnwick::stage1_mode;

struct stage1_outcome {
  error_code result;
  uint32_t count;
  std::vector<uint32_t> entries;  // count entries plus the three trailing ones
};

// The parser gets a capacity of exactly the text length, so each call also runs at the capacity
// limit. Results are copied out because the parser is destroyed on return.
stage1_outcome run_fallback(const std::string& text, stage1_mode mode = tarnwick::whole_input) {
  auto p = tarnwick_test::make_parser("fallback", text.size());
  stage1_outcome o{};
  o.result = p->stage1(reinterpret_cast<const uint8_t*>(text.data()), text.size(), mode);
  o.count = p->structural_count;
  // Reads three entries beyond the count, so the array must have room for them even when nothing
  // was indexed.
  o.entries.assign(p->structural_positions, p->structural_positions + o.count + 3);
  return o;
}

std::vector<uint32_t> indexes_of(const stage1_outcome& o) {
  return std::vector<uint32_t>(o.entries.begin(), o.entries.begin() + o.count);
}

struct index_case {
  const char* what;
  std::string text;
  error_code result;
  std::vector<uint32_t> indexes;
};

TEST(scalar_stage1, whole_input_cases) {
  using namespace tarnwick;
  // Indexes are byte offsets of operators, opening quotes and first bytes of scalars; closing
  // quotes are not listed. In abc"d e" the quote at 3 continues the scalar, so only 0 and the e at
  // 6 appear. The literal "1\x0c" "2" is split because a hex escape would otherwise swallow the 2.
  const index_case cases[] = {
      {"operators, key quote, scalar starts", R"({"a":[1,true]})", SUCCESS,
       {0, 1, 4, 5, 6, 7, 8, 12, 13}},
      {"a scalar surrounded by spaces", " 42 ", SUCCESS, {1}},
      {"escaped quote does not close", "\"a\\\"b\"", SUCCESS, {0}},
      {"escaped backslash then closing quote", "\"a\\\\\"", SUCCESS, {0}},
      {"quote inside a scalar is part of it", "abc\"d e\"", SUCCESS, {0, 6}},
      {"control byte outside strings is a scalar", "[\x01]", SUCCESS, {0, 1, 2}},
      {"control byte inside a string", "\"a\x01\"", UNESCAPED_CHARS, {0}},
      {"non-ASCII outside strings is not checked", "42\xff", SUCCESS, {0}},
      {"valid two-byte sequence", "\"\xc3\xa9\"", SUCCESS, {0}},
      {"overlong two-byte", "\"\xc0\x80\"", UTF8_ERROR, {0}},
      {"overlong three-byte", "\"\xe0\x9f\x80\"", UTF8_ERROR, {0}},
      {"surrogate", "\"\xed\xa0\x80\"", UTF8_ERROR, {0}},
      {"above U+10FFFF", "\"\xf4\x90\x80\x80\"", UTF8_ERROR, {0}},
      {"lead byte F5", "\"\xf5\x80\x80\x80\"", UTF8_ERROR, {0}},
      {"lone continuation", "\"\x80\"", UTF8_ERROR, {0}},
      {"largest code point", "\"\xf4\x8f\xbf\xbf\"", SUCCESS, {0}},
      {"unclosed string", "\"abc", UNCLOSED_STRING, {0}},
      {"backslash last", "\"ab\\", UNCLOSED_STRING, {0}},
      {"cut-off sequence at the end", "\"\xe2\x82", UNCLOSED_STRING, {0}},
      {"later UTF-8 fault wins", "\"\x01\xff\"", UTF8_ERROR, {0}},
      {"later unescaped byte wins", "\"\xff\x01\"", UNESCAPED_CHARS, {0}},
      {"bytes 0C and 1A are scalars here", "1\x0c" "2", SUCCESS, {0}},
      {"whitespace only", " \t\r\n ", EMPTY, {}},
  };
  for (const index_case& c : cases) {
    SCOPED_TRACE(c.what);
    stage1_outcome o = run_fallback(c.text);
    EXPECT_EQ(o.result, c.result);
    // Compared for failures too: a bad string still leaves its opening quote indexed.
    EXPECT_EQ(indexes_of(o), c.indexes);
    // The trailing entries follow the indexes in every outcome.
    EXPECT_EQ(o.entries[o.count], c.text.size());
    // For " 42 ", four bytes long, the full entries are 1, 4, 4, 0.
    EXPECT_EQ(o.entries[o.count + 1], c.text.size());
    EXPECT_EQ(o.entries[o.count + 2], 0u);
  }
}

// With capacity 0, one byte is already too many, while length 0 passes that limit and is reported
// as empty.
TEST(scalar_stage1, entry_checks_touch_nothing) {
  auto p = tarnwick_test::make_parser("fallback", 0);
  const uint8_t one = '1';
  EXPECT_EQ(p->stage1(&one, 1, tarnwick::whole_input), tarnwick::CAPACITY);
  EXPECT_EQ(p->stage1(&one, 0, tarnwick::whole_input), tarnwick::EMPTY);
  EXPECT_EQ(p->structural_count, 0u);
}

struct stream_case {
  const char* what;
  std::string text;
  stage1_mode mode;
  error_code result;
  uint32_t count;
  // Left empty, it skips the check of these entries.
  std::vector<uint32_t> after;  // expected entries count and count + 1, when given
};

TEST(scalar_stage1, stream_modes) {
  using namespace tarnwick;
  // Batch modes count only indexes of complete documents: "[1,2] [3," keeps five and drops the
  // last three. In the last batch, {"a":1} {"b" keeps five, then stores the length 12 and the cut
  // document's start, 8.
  const stream_case cases[] = {
      {"second document cut off", "[1,2] [3,", stream_batch, SUCCESS, 5, {}},
      {"only an incomplete document from offset 0", "[1,[2", stream_batch, CAPACITY, 5, {}},
      {"incomplete document after leading spaces", "  [1,[2", stream_batch, EMPTY, 0, {}},
      {"scalar after a document is complete", "[1] 2", stream_batch, SUCCESS, 4, {}},
      {"unclosed string alone", "\"abc", stream_batch, CAPACITY, 0, {}},
      {"cut-off UTF-8 in a string is no error", "[1] \"\xe2\x82", stream_batch, SUCCESS, 3, {}},
      {"last batch records the cut document", "{\"a\":1} {\"b\"", stream_last_batch, SUCCESS, 5,
       {12, 8}},
      {"last batch, complete documents", "[1] [2]", stream_last_batch, SUCCESS, 6, {7, 7}},
      {"last batch, lone unclosed string", "\"abc", stream_last_batch, EMPTY, 0, {4, 0}},
  };
  for (const stream_case& c : cases) {
    SCOPED_TRACE(c.what);
    auto p = tarnwick_test::make_parser("fallback", c.text.size());
    error_code r = p->stage1(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size(), c.mode);
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(p->structural_count, c.count);
    if (!c.after.empty()) {
      EXPECT_EQ(p->structural_positions[c.count], c.after[0]);
      EXPECT_EQ(p->structural_positions[c.count + 1], c.after[1]);
    }
  }
}

TEST(scalar_stage1, never_reads_past_len) {
  // Capacity 256 exceeds the longest text, 200, so no call is turned away before scanning.
  auto p = tarnwick_test::make_parser("fallback", 256);
  const char* shapes[] = {"\"", "\"\\", "\"\xe2", "\"\xf0\x9f", "[1,", "tru", "\"abc\\\""};
  for (size_t len = 1; len <= 200; len++) {
    for (const char* shape : shapes) {
      std::string text = tarnwick_test::random_json(len * 31, len);
      text.resize(len, ' ');
      std::string tail = shape;
      // A tail longer than the text is skipped, since len - tail.size() would wrap around; at
      // length 1 only the lone quote fits.
      if (tail.size() <= len) text.replace(len - tail.size(), tail.size(), tail);
      tarnwick_test::guarded_buffer buf(text);
      ASSERT_NE(buf.data(), nullptr);
      // Results are ignored because random cuts may give any code; the test fails by faulting on a
      // read beyond the buffer.
      for (auto mode : {tarnwick::whole_input, tarnwick::stream_batch, tarnwick::stream_last_batch}) {
        (void)p->stage1(buf.data(), len, mode);
      }
    }
  }
}

TEST(scalar_stage1, generated_documents_index_like_a_reference_scan) {
  // Independent reference: walk the text with a simple state machine.
  for (uint64_t seed = 1; seed <= 60; seed++) {
    std::string text = tarnwick_test::random_json(seed, 40 * seed);
    std::vector<uint32_t> expected;
    bool in_string = false, in_scalar = false;
    for (size_t i = 0; i < text.size(); i++) {
      char c = text[i];
      if (in_string) {
        // Skips the escaped byte, so an escaped quote cannot end the string.
        if (c == '\\') i++;
        else if (c == '"') in_string = false;
        continue;
      }
      bool ws = c == ' ' || c == '\t' || c == '\n' || c == '\r';
      bool op = std::string(",:[]{}").find(c) != std::string::npos;
      if (ws || op) in_scalar = false;
      // For [12,3] this chain records 0, 1, 3, 4, 5: the 2 is passed over because in_scalar is
      // still set. A quote inside a scalar matches no branch, as in the kernel.
      if (op) expected.push_back(static_cast<uint32_t>(i));
      else if (c == '"' && !in_scalar) {
        expected.push_back(static_cast<uint32_t>(i));
        in_string = true;
      } else if (!ws && !in_scalar) {
        expected.push_back(static_cast<uint32_t>(i));
        in_scalar = true;
      }
    }
    SCOPED_TRACE(seed);
    stage1_outcome o = run_fallback(text);
    ASSERT_EQ(o.result, tarnwick::SUCCESS);
    EXPECT_EQ(indexes_of(o), expected);
  }
}

}  // namespace
