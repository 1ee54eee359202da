// Vector stage 1 against a byte-at-a-time model of its masks. The parity
// tests compare the vector kernels with the scalar kernel on valid JSON and
// with each other on any bytes; since the three share one generic body, a
// fault in that body would pass both. The model here knows no blocks,
// registers or carries: each mask is computed from its definition over the
// whole input, so any block-boundary or carry mistake shows as a difference,
// valid input or not.
#include <random>
#include <string>
#include <vector>

#include "generic/stream_rules.h"
#include "kernel_helpers.h"

namespace kernels_test {
namespace {

using namespace tarnwick;

// What the vector kernels return and write for `text` in `mode` (len > 0).
stage1_outcome model_stage1(const std::string& text, stage1_mode mode) {
  stage1_outcome o;
  const size_t n = text.size();
  auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  // A sequence cut off at the end of a batch is left out of the scan.
  size_t drop = 0;
  if (mode != whole_input) {
    if (byte(n - 1) >= 0xC0) {
      drop = 1;
    } else if (n >= 2 && byte(n - 2) >= 0xE0) {
      drop = 2;
    } else if (n >= 3 && byte(n - 3) >= 0xF0) {
      drop = 3;
    }
    if (drop >= n) {
      o.result = UTF8_ERROR;
      return o;
    }
  }
  const size_t len = n - drop;

  std::vector<uint32_t> positions;
  size_t backslash_run = 0;  // backslashes right before byte i
  bool in_string = false;    // parity of the unescaped quotes up to byte i
  bool previous_nonquote_scalar = false;
  bool unescaped = false;
  for (size_t i = 0; i < len; i++) {
    const uint8_t c = byte(i);
    const bool escaped = backslash_run % 2 == 1;
    backslash_run = c == 0x5C ? backslash_run + 1 : 0;
    const bool quote = c == 0x22 && !escaped;
    if (quote) in_string = !in_string;
    const bool ws = c == 0x20 || c == 0x09 || c == 0x0A || c == 0x0D;
    const bool op = c == ',' || c == ':' || c == '[' || c == ']' || c == '{' || c == '}' ||
                    c == 0x0C || c == 0x1A;
    const bool scalar = !ws && !op;
    const bool nonquote = scalar && !quote;
    const bool starts = op || (scalar && !previous_nonquote_scalar);
    previous_nonquote_scalar = nonquote;
    // Inside a string, or its closing quote: not indexed. An opening quote
    // is inside by the mask but is itself a quote, so it stays.
    if (starts && quote == in_string) positions.push_back(static_cast<uint32_t>(i));
    if (c <= 0x1F && in_string) unescaped = true;
  }

  if (mode == whole_input && in_string) {
    o.result = UNCLOSED_STRING;
    return o;
  }
  if (unescaped) {
    o.result = UNESCAPED_CHARS;
    return o;
  }
  uint32_t count = static_cast<uint32_t>(positions.size());
  positions.push_back(static_cast<uint32_t>(len));
  positions.push_back(static_cast<uint32_t>(len));
  positions.push_back(0);
  if (count == 0) {
    o.result = EMPTY;
  } else {
    const bool utf8_ok = tarnwick_test::kernel("fallback")->validate_utf8(text.data(), len);
    const bool cut_at_end_of_input = mode == stream_last_batch && drop != 0;
    const error_code scan_result = utf8_ok && !cut_at_end_of_input ? SUCCESS : UTF8_ERROR;
    o.result = mode == whole_input ? scan_result
                                   : internal::apply_stream_rules(
                                         reinterpret_cast<const uint8_t*>(text.data()), len,
                                         positions.data(), count, mode, in_string, scan_result);
  }
  o.count = count;
  o.indexes.assign(positions.begin(), positions.begin() + count);
  o.trailing.assign(positions.begin() + count, positions.begin() + count + 3);
  return o;
}

// Results always; the array where the kernel writes it.
void expect_model(const std::string& kernel, const std::string& text, stage1_mode mode,
                  const std::string& what) {
  const stage1_outcome expected = model_stage1(text, mode);
  const stage1_outcome got = run_stage1(kernel, text, mode);
  ASSERT_EQ(got.result, expected.result) << what << ", mode " << mode << ": " << hex(text);
  const error_code r = expected.result;
  if (r == UNCLOSED_STRING || r == UNESCAPED_CHARS || r == CAPACITY ||
      (r == UTF8_ERROR && expected.count == 0 && expected.trailing.empty())) {
    return;
  }
  ASSERT_EQ(got, expected) << what << ", mode " << mode << ": " << hex(text);
}

// Bytes drawn mostly from the characters that move masks and carries:
// quotes, backslash runs, operators, whitespace, control bytes, the two
// control bytes that look like operators, and pieces of UTF-8 sequences.
std::string random_bytes(std::mt19937_64& rng, size_t len) {
  static const char alphabet[] =
      "\"\"\\\\\\\\ ,:[]{}\t\n\rab1-.e\x01\x0c\x1a\x1f\x80\xbf\xc3\xa9\xe2\x82\xac\xed\xa0\xf0\x9f"
      "\xf4\xff";
  std::string text(len, ' ');
  const int mostly_plain = static_cast<int>(rng() % 3);  // vary the density of events
  for (char& c : text) {
    const uint64_t r = rng() % 16;
    if (r < static_cast<uint64_t>(4 * mostly_plain)) {
      c = static_cast<char>('a' + rng() % 26);
    } else if (r == 15) {
      c = static_cast<char>(rng());
    } else {
      c = alphabet[rng() % (sizeof(alphabet) - 1)];
    }
  }
  return text;
}

TEST_P(vector_kernel, stage1_equals_byte_model_on_any_bytes) {
  for (uint64_t seed = 1; seed <= 2500; seed++) {
    std::mt19937_64 rng(seed);
    const size_t len = 1 + rng() % (seed % 10 == 0 ? 2000 : 400);
    const std::string text = random_bytes(rng, len);
    for (stage1_mode mode : {whole_input, stream_batch, stream_last_batch}) {
      expect_model(name(), text, mode, "seed " + std::to_string(seed));
    }
  }
}

// Valid-looking documents (strings closed, no control bytes) so that the
// runs reach the index comparison, with backslash runs and quotes placed
// on every byte around the 64- and 128-byte boundaries.
TEST_P(vector_kernel, stage1_equals_byte_model_around_block_boundaries) {
  for (size_t at = 50; at < 270; at++) {
    for (size_t run = 0; run <= 4; run++) {
      for (const char* after : {"\"", "x", "\\", ":", " "}) {
        std::string text = "{\"k\":[" + std::string(at > 8 ? at - 8 : 0, ' ') + "\"" +
                           std::string(run, '\\') + after + "\" ,\"v\":tru\"e\"]}";
        text += std::string(run % 2 == 1 ? 1 : 0, '"');
        expect_model(name(), text, whole_input,
                     "at " + std::to_string(at) + ", run " + std::to_string(run) + ", " + after);
        expect_model(name(), text, stream_batch, "stream, at " + std::to_string(at));
      }
    }
  }
}

// Whole and cut-off UTF-8 sequences at every offset of two 128-byte steps,
// inside a string of ASCII: at least one all-ASCII step follows, then a
// block that starts with a continuation byte. That byte is judged against
// the end of the last non-ASCII block, where a cut-off lead makes it look
// valid, so a sequence left open must already have been counted when the
// all-ASCII steps took their shortcut.
TEST_P(vector_kernel, stage1_equals_byte_model_on_sequences_before_ascii_steps) {
  const char* sequences[] = {"\xc3\xa9",         "\xc3",         "\xe2\x82\xac", "\xe2\x82",
                             "\xf0\x9f\x98\x80", "\xf0\x9f\x98", "\xed\xa0\x80", "\x80"};
  for (const char* seq : sequences) {
    for (size_t at = 2; at < 300; at++) {
      std::string text = "[\"" + std::string(at - 2, 'a') + seq + std::string(500, 'b') + "\",1]";
      const size_t end = at + std::char_traits<char>::length(seq);
      const size_t later_block = (end + 128 + 63) / 64 * 64;
      text[later_block] = '\xa9';
      expect_model(name(), text, whole_input, "at " + std::to_string(at) + ", " + hex(seq));
      expect_model(name(), text.substr(0, end), stream_batch, "cut at " + std::to_string(at));
    }
  }
}

}  // namespace
}  // namespace kernels_test
