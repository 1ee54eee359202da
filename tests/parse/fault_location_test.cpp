// Where a failed parse says the fault is, in every kernel: the offset names
// the byte the error code is about (the opening quote of the string left
// open, the unescaped control byte, the first byte of the ill-formed UTF-8
// sequence); every kernel gives one code for valid UTF-8 after a backslash;
// and a stream yields every valid document before the first faulty one,
// whatever the batch.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "tarnwick/implementation.h"
#include "tarnwick/parser.h"

namespace {

using namespace tarnwick;

class fault_location : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override { TARNWICK_REQUIRE_KERNEL(GetParam()); }
  const implementation* kernel_ptr() const { return tarnwick_test::kernel(GetParam()); }
  bool scalar_kernel() const { return GetParam() == "fallback"; }
};

INSTANTIATE_TEST_SUITE_P(kernels, fault_location, testing::ValuesIn(tarnwick_test::kernel_names()),
                         tarnwick_test::kernel_param_name());

// Whether the byte at `offset` is one that `code` can be about.
bool fits(error_code code, const std::string& text, size_t offset) {
  if (offset >= text.size()) return false;
  const uint8_t c = static_cast<uint8_t>(text[offset]);
  switch (code) {
    case UNCLOSED_STRING: return c == '"';
    case UNESCAPED_CHARS: return c < 0x20;
    case UTF8_ERROR: return c >= 0x80;
    default: return true;
  }
}

TEST_P(fault_location, names_the_byte_of_the_fault) {
  // The vector kernels and the scalar one see strings differently in invalid
  // input (a quote right after a scalar byte opens a string only in the
  // former; UTF-8 outside strings is checked only there), so each case
  // states both outcomes.
  struct case_t {
    std::string json;
    error_code vector_code;
    size_t vector_offset;
    error_code scalar_code;
    size_t scalar_offset;
  };
  const case_t cases[] = {
      // A quote after a scalar byte opens the string left open.
      {"ab\"cd", UNCLOSED_STRING, 2, TAPE_ERROR, 0},
      {"[1, x\"]", UNCLOSED_STRING, 5, TAPE_ERROR, 4},
      // Pairing the quotes leaves the last one open.
      {"{\"a\": 1, \"b: \"x\"}", UNCLOSED_STRING, 15, TAPE_ERROR, 14},
      {"[\"abc", UNCLOSED_STRING, 1, UNCLOSED_STRING, 1},
      {"[\"a\", \"b\", \"c]", UNCLOSED_STRING, 11, UNCLOSED_STRING, 11},
      {"[\"a\\\"]", UNCLOSED_STRING, 1, UNCLOSED_STRING, 1},
      // Control bytes inside strings; only the vector kernels count one
      // right after a backslash, or one inside the string a scalar opened.
      {"[1, \"a\x01" "b\"]", UNESCAPED_CHARS, 6, UNESCAPED_CHARS, 6},
      {"[\"a\", \"\\\x1f\"]", UNESCAPED_CHARS, 8, STRING_ERROR, 6},
      {"x\"\n\"", UNESCAPED_CHARS, 2, UNCLOSED_STRING, 3},
      {"[\"\xff\", \"\x02\"]", UNESCAPED_CHARS, 7, UNESCAPED_CHARS, 7},
      // UTF-8: the first byte of the first ill-formed sequence.
      {"[\"ok\", \"\xff\"]", UTF8_ERROR, 8, UTF8_ERROR, 8},
      {"[\"\xc3\xa9\", \"\xe0\x80\x80\"]", UTF8_ERROR, 8, UTF8_ERROR, 8},
      {"[\"\xe2\x82\"]", UTF8_ERROR, 2, UTF8_ERROR, 2},
      {"[\"ab\x80\"]", UTF8_ERROR, 4, UTF8_ERROR, 4},
      {"[\"\xed\xa0\x80\"]", UTF8_ERROR, 2, UTF8_ERROR, 2},
      {"[\"\xf4\x90\x80\x80\", \"\xc0\x80\"]", UTF8_ERROR, 2, UTF8_ERROR, 2},
      // Bad UTF-8 outside strings: a stage-1 fault only for the vectors.
      {"[1, \xd0]", UTF8_ERROR, 4, TAPE_ERROR, 4},
      {"\x7f" "ELF\"\x02\xd0\"", UNESCAPED_CHARS, 5, TAPE_ERROR, 0},
      // Several faults: the code stays the kernel's, its location follows.
      {"[\"\x01\", \"\xff\"]", UNESCAPED_CHARS, 2, UTF8_ERROR, 7},
      {"[\"\xff\", \"\x01\"]", UNESCAPED_CHARS, 7, UNESCAPED_CHARS, 7},
      {"[\"\xff\x01\", \"abc", UNCLOSED_STRING, 7, UNCLOSED_STRING, 7},
  };
  parser p(kernel_ptr());
  for (const case_t& c : cases) {
    SCOPED_TRACE(tarnwick_test::escape_token(c.json));
    const error_code code = scalar_kernel() ? c.scalar_code : c.vector_code;
    const size_t offset = scalar_kernel() ? c.scalar_offset : c.vector_offset;
    EXPECT_EQ(p.parse(c.json.data(), c.json.size()).error, code);
    EXPECT_EQ(p.error_offset(), offset);
    EXPECT_TRUE(fits(code, c.json, p.error_offset()));
    // A byte-order mark moves the location by its three bytes.
    const std::string marked = "\xef\xbb\xbf" + c.json;
    EXPECT_EQ(p.parse(marked.data(), marked.size()).error, code);
    EXPECT_EQ(p.error_offset(), offset + 3);
  }
}

// Random bytes, and random bytes inside brackets and strings: whatever
// stage 1 reports, the byte at the location fits the code; for the vector
// kernels, which check all of the input, everything before a UTF-8 fault is
// valid UTF-8.
TEST_P(fault_location, located_byte_fits_the_code_on_random_bytes) {
  parser p(kernel_ptr());
  const implementation& fallback = *tarnwick_test::kernel("fallback");
  size_t stage1_faults = 0;
  for (uint64_t seed = 1; seed <= 3000; ++seed) {
    std::mt19937_64 rng(seed);
    std::string text;
    const size_t n = 1 + rng() % 400;
    const int style = static_cast<int>(seed % 3);
    for (size_t i = 0; i < n; ++i) {
      const uint64_t r = rng();
      if (style == 0) {
        text += static_cast<char>(r);
      } else {
        // Mostly text, with quotes, backslashes, controls and UTF-8 pieces.
        static const char* const pieces[] = {"\"", "\\", "a", "1", " ", "[", "]", ",", "\n",
                                             "\x01", "\xc3\xa9", "\xc3", "\xe2\x82\xac", "\x80",
                                             "\xf0\x9f\x98\x80", "\xed\xa0\x80", ":", "{", "}"};
        text += pieces[r % (style == 1 ? 19 : 11)];
      }
    }
    const auto r = p.parse(text.data(), text.size());
    if (r.error != UNCLOSED_STRING && r.error != UNESCAPED_CHARS && r.error != UTF8_ERROR) continue;
    ++stage1_faults;
    const size_t at = p.error_offset();
    ASSERT_TRUE(fits(r.error, text, at))
        << "seed " << seed << ": " << error_message(r.error) << " at " << at;
    if (r.error == UTF8_ERROR && !scalar_kernel()) {
      ASSERT_TRUE(fallback.validate_utf8(text.data(), at)) << "seed " << seed;
    }
  }
  EXPECT_GT(stage1_faults, 1000u);
}

// A backslash before a multi-byte character is a bad escape (STRING_ERROR)
// in every kernel, and bad UTF-8 after it a UTF-8 fault; random strings of
// such pieces give every kernel the code and offset of the scalar kernel.
TEST_P(fault_location, escapes_before_multibyte_characters_agree_with_fallback) {
  struct case_t {
    std::string json;
    error_code code;
    size_t offset;
  };
  const case_t cases[] = {
      {"\"\\\xc3\xa9\"", STRING_ERROR, 0},
      {"[\"ab\\\xe2\x82\xac\"]", STRING_ERROR, 1},
      {"[\"\\n\", \"\\\xf0\x9f\x98\x80\"]", STRING_ERROR, 7},
      {"\"\\\xc3\"", UTF8_ERROR, 2},
      {"\"\\\xff\"", UTF8_ERROR, 2},
      {"\"\\\x80\"", UTF8_ERROR, 2},
      {"\"\\\\\xc3\xa9\"", SUCCESS, 0},
  };
  parser p(kernel_ptr());
  for (const case_t& c : cases) {
    SCOPED_TRACE(tarnwick_test::escape_token(c.json));
    EXPECT_EQ(p.parse(c.json.data(), c.json.size()).error, c.code);
    EXPECT_EQ(p.error_offset(), c.offset);
  }
  parser reference(tarnwick_test::kernel("fallback"));
  static const char* const pieces[] = {
      "a", "\\n", "\\\\", "\\\"", "\\u00e9", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80",
      "\\\xc3\xa9", "\\\xe2\x82\xac", "\\\xf0\x9f\x98\x80", "\\\xc3", "\\\xff", "\\\x80", "\xc3",
      "\xed\xa0\x80", "\\x"};
  size_t faulty = 0;
  for (uint64_t seed = 1; seed <= 2000; ++seed) {
    std::mt19937_64 rng(seed);
    std::string text = "[";
    const size_t strings = 1 + rng() % 6;
    for (size_t s = 0; s < strings; ++s) {
      if (s != 0) text += ", ";
      text += '"';
      const size_t n = rng() % 8;
      for (size_t i = 0; i < n; ++i) {
        // Faults rarely, so that many inputs have just one or none.
        const uint64_t r = rng() % 40;
        text += pieces[r < 8 ? r : (r < 30 ? 0 : 8 + r % 9)];
      }
      text += '"';
    }
    text += "]";
    const error_code want = reference.parse(text.data(), text.size()).error;
    const size_t want_offset = reference.error_offset();
    if (want != SUCCESS) ++faulty;
    ASSERT_EQ(p.parse(text.data(), text.size()).error, want)
        << "seed " << seed << ": " << tarnwick_test::escape_token(text);
    ASSERT_EQ(p.error_offset(), want_offset) << "seed " << seed;
  }
  EXPECT_GT(faulty, 500u);
}

// ---- Streams ----

struct stream_outcome {
  std::vector<size_t> starts;  // offsets of the documents yielded
  error_code error{SUCCESS};   // the error that ended the stream, if any
  size_t error_offset{0};
};

stream_outcome run_stream(parser& p, const padded_string& input, size_t batch) {
  stream_outcome o;
  auto stream = p.parse_stream(input, batch);
  for (auto it = stream.begin(); it != stream.end(); ++it) {
    const auto doc = *it;
    if (doc.error != SUCCESS) {
      o.error = doc.error;
      o.error_offset = p.error_offset();
      continue;
    }
    o.starts.push_back(it.current_offset());
  }
  return o;
}

TEST_P(fault_location, stream_yields_every_document_before_the_fault) {
  struct case_t {
    std::string json;
    std::vector<size_t> starts;  // of the valid documents before the fault
  };
  const case_t cases[] = {
      {"1 f\"\n", {0}},
      {"{\"a\":1}\nfa\"lse\n", {0}},
      {"[1] [2] \"a\x01\" [3]", {0, 4}},
      {"1 2 \"\xff\" 3", {0, 2}},
      {"[1]\xff", {0}},
      {"\"a\"\"b\x01\"", {0}},
      // A valid document followed by something that cannot start one.
      {"1 ]", {0}},
      {" 8]", {1}},
      {"true]", {0}},
      {"[1]1 ]", {0, 3}},
      {"1 ]x\"\x01\"", {0}},
      {"{\"id\": 1}\n{\"id\": 2}\n{\"id\": 3,\n{\"id\": 4}\n", {0, 10}},
      {"[1]\n[2]\n\"cut", {0, 4}},
  };
  parser p(kernel_ptr());
  for (const case_t& c : cases) {
    const padded_string input(c.json);
    for (size_t batch = 1; batch <= c.json.size() + 1; ++batch) {
      SCOPED_TRACE(tarnwick_test::escape_token(c.json) + " batch " + std::to_string(batch));
      const stream_outcome o = run_stream(p, input, batch);
      EXPECT_EQ(o.starts, c.starts);
      EXPECT_NE(o.error, SUCCESS);
      EXPECT_GE(o.error_offset, c.starts.empty() ? 0 : c.starts.back() + 1);
      if (o.error == UNCLOSED_STRING || o.error == UNESCAPED_CHARS || o.error == UTF8_ERROR) {
        EXPECT_TRUE(fits(o.error, c.json, o.error_offset)) << error_message(o.error);
      }
    }
  }
}

// Lines of a log, one of them cut short: the same documents come out at
// any batch size, then the error on the cut line.
TEST_P(fault_location, stream_of_lines_with_a_cut_line) {
  std::string text;
  std::vector<size_t> starts;
  for (int i = 0; i < 400; ++i) {
    const std::string line = "{\"id\":" + std::to_string(i) + ",\"text\":\"caf\xc3\xa9 " +
                             std::string(static_cast<size_t>(i % 37), 'x') + "\"}\n";
    if (i == 300) {
      text += line.substr(0, line.size() / 2) + "\n";
      break;
    }
    starts.push_back(text.size());
    text += line;
  }
  text += "{\"id\":301}\n";
  const padded_string input(text);
  parser p(kernel_ptr());
  for (size_t batch : {size_t{7}, size_t{64}, size_t{1000}, size_t{4096}, size_t{1} << 20}) {
    SCOPED_TRACE("batch " + std::to_string(batch));
    const stream_outcome o = run_stream(p, input, batch);
    EXPECT_EQ(o.starts, starts);
    EXPECT_NE(o.error, SUCCESS);
    EXPECT_GE(o.error_offset, starts.back());
  }
}

}  // namespace
