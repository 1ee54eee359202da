// The minifier of every kernel: the edge cases, every input length from 0 to
// 600 with strings and backslash runs at every offset, runs placed across
// the 16-, 64- and 128-byte boundaries, every drop pattern of a 16-byte
// group, and random documents. Every run has its input and its output
// (exactly input-length bytes) right before an inaccessible page.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "minify/minify_support.h"
#include "tarnwick/error.h"
#include "tarnwick/implementation.h"
#include "support/test_support.h"

namespace {

using minify_test::check_against_expected;
using minify_test::expected_minify;
using minify_test::run_guarded;
using tarnwick::error_code;

class minify_kernel : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override { TARNWICK_REQUIRE_KERNEL(GetParam()); }
  const tarnwick::implementation& impl() const { return *tarnwick_test::kernel(GetParam()); }
  bool is_scalar() const { return GetParam() == "fallback"; }
};

// ---- Edge cases ----

TEST_P(minify_kernel, edge_cases) {
  struct case_t {
    const char* name;
    std::string json;
    std::string expected;
  };
  const case_t cases[] = {
      {"empty", "", ""},
      {"only whitespace", " \t\r\n  \n", ""},
      {"blank inside a key stays", " {\n\t\"a b\" :\t[ 1 ,\r\n 2 ]\r\n} \n", "{\"a b\":[1,2]}"},
      {"two backslashes close the string", "[\"ab\\\\\" , 1]", "[\"ab\\\\\",1]"},
      {"escaped quote keeps the string open", "[\"a\\\" b\" ]", "[\"a\\\" b\"]"},
      {"backslash outside a string escapes a quote", "\\\" a ", "\\\"a"},
      {"escaped blank outside a string is still dropped", "\\ x", "\\x"},
      {"other whitespace is kept", "[1,\f2, \xC2\xA0 3,\v4]", "[1,\f2,\xC2\xA0" "3,\v4]"},
      {"bytes are copied unchecked", "[\"\x01\xFF\" , \x80 ]]", "[\"\x01\xFF\",\x80]]"},
      {"whitespace in strings", "\"  \t\n\r  \"  \" \"", "\"  \t\n\r  \"\" \""},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    const minify_test::run_t got = run_guarded(impl(), c.json);
    EXPECT_EQ(got.code, tarnwick::SUCCESS);
    EXPECT_EQ(got.length, c.expected.size());
    EXPECT_EQ(got.out, c.expected);
  }
}

TEST_P(minify_kernel, unclosed_string_reports_the_kernel_length) {
  // A lone quote and abc: the scalar kernel has copied all four bytes when
  // it finds the string open; the vector kernels report 0.
  const minify_test::run_t got = run_guarded(impl(), "\"abc");
  EXPECT_EQ(got.code, tarnwick::UNCLOSED_STRING);
  EXPECT_EQ(got.length, is_scalar() ? 4u : 0u);
  if (is_scalar()) {
    EXPECT_EQ(got.out, "\"abc");
  }

  // Open strings ending at and around the block and step boundaries, with
  // the quote early and late.
  for (size_t len : {1, 2, 15, 16, 17, 63, 64, 65, 127, 128, 129, 200, 256, 257}) {
    for (size_t quote_at : {size_t{0}, len / 2, len - 1}) {
      std::string json(len, ' ');
      json[quote_at] = '"';
      SCOPED_TRACE("length " + std::to_string(len) + ", quote at " + std::to_string(quote_at));
      const minify_test::run_t r = run_guarded(impl(), json);
      EXPECT_EQ(r.code, tarnwick::UNCLOSED_STRING);
      EXPECT_EQ(r.length, is_scalar() ? len - quote_at : 0u);
    }
  }
}

// ---- Generated inputs ----

// Text of exactly `len` bytes built from runs of whitespace, backslashes,
// quotes, letters, operators and non-ASCII bytes, so that strings, escapes
// and whitespace runs start and end at every offset. Quotes are sparse
// enough for strings to span blocks; about half of the texts end inside a
// string.
std::string generated_text(uint64_t seed, size_t len) {
  std::mt19937_64 rng(seed);
  std::string s;
  const char* const whitespace = " \t\n\r";
  const char* const operators = "{}[],:";
  while (s.size() < len) {
    const unsigned kind = static_cast<unsigned>(rng() % 100);
    if (kind < 30) {
      const size_t n = 1 + rng() % 20;
      for (size_t i = 0; i < n; i++) s += whitespace[rng() % 4];
    } else if (kind < 45) {
      s.append(1 + rng() % 5, '\\');
    } else if (kind < 55) {
      s += '"';
    } else if (kind < 80) {
      const size_t n = 1 + rng() % 10;
      for (size_t i = 0; i < n; i++) s += static_cast<char>('a' + rng() % 26);
    } else if (kind < 93) {
      s += operators[rng() % 6];
    } else {
      s += static_cast<char>(0x80 + rng() % 0x80);
    }
  }
  s.resize(len);
  return s;
}

TEST_P(minify_kernel, every_length_up_to_600) {
  size_t successes = 0;
  for (size_t len = 0; len <= 600; len++) {
    for (uint64_t seed = 0; seed < 8; seed++) {
      const std::string text = generated_text(len * 1000 + seed, len);
      SCOPED_TRACE("length " + std::to_string(len) + ", seed " + std::to_string(seed));
      check_against_expected(GetParam(), text, run_guarded(impl(), text));
      if (HasFatalFailure()) return;
      successes += expected_minify(text).string_left_open ? 0 : 1;
    }
  }
  // Both outcomes must have been exercised in quantity.
  EXPECT_GT(successes, 1000u);
  EXPECT_LT(successes, 601u * 8 - 1000);
}

// A backslash run of every length from 1 to 5 placed so that it ends just
// before, at, or just after each 16-byte boundary up to 320 (which includes
// the 64- and 128-byte ones), followed by a quote; both inside and outside
// a string. An even run leaves the quote unescaped, an odd run escapes it.
TEST_P(minify_kernel, backslash_runs_across_boundaries) {
  for (size_t boundary = 16; boundary <= 320; boundary += 16) {
    for (size_t run = 1; run <= 5; run++) {
      for (int shift = -3; shift <= 3; shift++) {
        for (bool inside : {false, true}) {
          // The quote sits at boundary + shift; the run ends right before it.
          const size_t quote_at = static_cast<size_t>(static_cast<int>(boundary) + shift);
          std::string text;
          if (inside) text += "[\"";
          while (text.size() + run < quote_at) text += (text.size() % 3 == 0) ? ' ' : 'x';
          text.append(run, '\\');
          text += '"';
          text += "  x y\t\"q r\"  ,\n 1 ]  ";
          SCOPED_TRACE("boundary " + std::to_string(boundary) + ", run " + std::to_string(run) +
                       ", shift " + std::to_string(shift) + (inside ? ", in a string" : ""));
          check_against_expected(GetParam(), text, run_guarded(impl(), text));
          if (HasFatalFailure()) return;
        }
      }
    }
  }
}

// Strings that open in one block and close in a later one, with whitespace
// on both sides of every boundary, at the lengths around 64 and 128.
TEST_P(minify_kernel, strings_across_blocks) {
  for (size_t len : {63, 64, 65, 127, 128, 129, 191, 192, 193, 255, 256, 257}) {
    for (size_t open_at = 0; open_at + 2 < len; open_at += 7) {
      for (size_t close_at = open_at + 1; close_at < len; close_at += 11) {
        std::string text(len, ' ');
        for (size_t i = 0; i < len; i += 5) text[i] = 'k';
        text[open_at] = '"';
        text[close_at] = '"';
        SCOPED_TRACE("length " + std::to_string(len) + ", string " + std::to_string(open_at) +
                     ".." + std::to_string(close_at));
        check_against_expected(GetParam(), text, run_guarded(impl(), text));
        if (HasFatalFailure()) return;
      }
    }
  }
}

// Every one of the 65536 patterns of kept and dropped bytes in a 16-byte
// group, at each of the four group positions of a block: this reaches every
// entry of the compaction tables in every combination of the two halves.
TEST_P(minify_kernel, every_drop_pattern_of_a_group) {
  for (size_t lead = 0; lead < 64; lead += 16) {
    std::string text(lead, 'a');
    text.reserve(lead + 65536 * 16 + 1);
    for (uint32_t pattern = 0; pattern < 65536; pattern++) {
      for (int bit = 0; bit < 16; bit++) {
        text += ((pattern >> bit) & 1) != 0 ? ' ' : static_cast<char>('A' + (bit + pattern) % 26);
      }
    }
    SCOPED_TRACE("lead " + std::to_string(lead));
    check_against_expected(GetParam(), text, run_guarded(impl(), text));
    if (HasFatalFailure()) return;
  }
}

// Random valid documents with whitespace between tokens, of many sizes.
TEST_P(minify_kernel, random_documents) {
  for (uint64_t seed = 1; seed <= 60; seed++) {
    const size_t target = seed * seed * 20;
    const std::string doc = tarnwick_test::random_json(seed, target);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(doc.size()) + " bytes");
    ASSERT_FALSE(expected_minify(doc).string_left_open);
    check_against_expected(GetParam(), doc, run_guarded(impl(), doc));
    if (HasFatalFailure()) return;
  }
}

// Random bytes: no structure at all, every byte value.
TEST_P(minify_kernel, random_bytes) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 300; i++) {
    const size_t len = static_cast<size_t>(rng() % 1500);
    std::string text(len, '\0');
    for (char& c : text) c = static_cast<char>(rng());
    SCOPED_TRACE("case " + std::to_string(i) + ", length " + std::to_string(len));
    check_against_expected(GetParam(), text, run_guarded(impl(), text));
    if (HasFatalFailure()) return;
  }
}

// The output may be written anywhere in the first input-length bytes, but
// nowhere before the buffer.
TEST_P(minify_kernel, writes_nothing_before_the_output) {
  const std::string doc = tarnwick_test::random_json(99, 3000);
  std::vector<uint8_t> buffer(64 + doc.size() + 64, 0xA5);
  size_t length = 0;
  ASSERT_EQ(impl().minify(reinterpret_cast<const uint8_t*>(doc.data()), doc.size(),
                          buffer.data() + 64, length),
            tarnwick::SUCCESS);
  for (size_t i = 0; i < 64; i++) ASSERT_EQ(buffer[i], 0xA5) << "byte " << i << " before";
  for (size_t i = 0; i < 64; i++) {
    ASSERT_EQ(buffer[64 + doc.size() + i], 0xA5) << "byte " << i << " after";
  }
}

INSTANTIATE_TEST_SUITE_P(kernels, minify_kernel, testing::ValuesIn(tarnwick_test::kernel_names()),
                         tarnwick_test::kernel_param_name());

// ---- Free function ----

TEST(minify_free_function, goes_through_the_active_kernel) {
  const std::string json = " [ \"a b\" , { \"k\" : null } ] ";
  std::string out(json.size(), '\0');
  size_t length = 0;
  ASSERT_EQ(tarnwick::minify(json.data(), json.size(), &out[0], length), tarnwick::SUCCESS);
  out.resize(length);
  EXPECT_EQ(out, "[\"a b\",{\"k\":null}]");

  std::string open = "[\"abc";
  std::string open_out(open.size(), '\0');
  EXPECT_EQ(tarnwick::minify(open.data(), open.size(), &open_out[0], length),
            tarnwick::UNCLOSED_STRING);
}

}  // namespace
