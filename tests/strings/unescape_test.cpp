// The string unescaper of every kernel: escapes, \u escapes and surrogates in
// the three modes, block boundaries, read and write limits, and agreement
// with the fallback kernel and an independent model.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "strings/unescape_support.h"
#include "support/test_support.h"
#include "tarnwick/unescape.h"

namespace {

using strings_test::all_modes;
using strings_test::guarded_unescape;
using strings_test::mode;
using strings_test::mode_name;
using strings_test::plain_unescape;
using strings_test::reference_unescape;
using strings_test::utf8;
using tarnwick::internal::dom_parser_implementation;

using maybe = std::optional<std::string>;
const maybe fails = std::nullopt;

std::string show(const maybe& s) {
  if (!s) return "(null)";
  std::string out;
  static const char hex[] = "0123456789ABCDEF";
  for (unsigned char c : *s) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return "\"" + out + "\"";
}

class unescape : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    TARNWICK_REQUIRE_KERNEL(GetParam());
    parser_ = tarnwick_test::make_parser(GetParam(), 1024);
    ASSERT_NE(parser_, nullptr);
  }
  const dom_parser_implementation& parser() const { return *parser_; }

  // Every mode of this kernel on `in`, against the model, through guarded
  // memory.
  void expect_model(std::string_view in) {
    for (mode m : all_modes) {
      SCOPED_TRACE(mode_name(m));
      const maybe got = guarded_unescape(parser(), in, m);
      const maybe want = reference_unescape(in, m);
      ASSERT_EQ(show(got), show(want)) << "input " << show(std::string(in));
    }
  }

  std::unique_ptr<dom_parser_implementation> parser_;
};

// ---- Simple escapes ----

TEST_P(unescape, empty_string_returns_the_destination) {
  for (mode m : all_modes) {
    tarnwick_test::guarded_buffer src(std::string("\""), TARNWICK_PADDING);
    uint8_t dst[128];
    const uint8_t* src_bytes = src.data();
    const uint8_t* end = m == mode::wobbly ? parser().parse_wobbly_string(src_bytes, dst)
                                           : parser().parse_string(src_bytes, dst, m == mode::replace);
    EXPECT_EQ(end, dst) << mode_name(m);
  }
}

TEST_P(unescape, every_byte_after_a_backslash) {
  for (int e = 0; e < 256; e++) {
    SCOPED_TRACE("escape byte " + std::to_string(e));
    const std::string in = std::string("x\\") + static_cast<char>(e) + "y\"";
    maybe want;
    switch (e) {
      case '"': want = "x\"y"; break;
      case '\\': want = "x\\y"; break;
      case '/': want = "x/y"; break;
      case 'b': want = "x\by"; break;
      case 'f': want = "x\fy"; break;
      case 'n': want = "x\ny"; break;
      case 'r': want = "x\ry"; break;
      case 't': want = "x\ty"; break;
      default: want = fails; break;  // \a, \x, \', \u without digits, ...
    }
    for (mode m : all_modes) {
      EXPECT_EQ(show(guarded_unescape(parser(), in, m)), show(want)) << mode_name(m);
    }
  }
}

TEST_P(unescape, plain_bytes_are_copied_unchecked) {
  // Control bytes, invalid UTF-8 and a 0 byte are content like any other.
  std::string in;
  for (int c = 0; c < 256; c++) {
    if (c != '"' && c != '\\') in += static_cast<char>(c);
  }
  const std::string want = in;
  in += '"';
  for (mode m : all_modes) EXPECT_EQ(show(guarded_unescape(parser(), in, m)), show(want));
}

TEST_P(unescape, backslash_runs_before_the_closing_quote) {
  const struct case_t {
    const char* in;
    const char* out;
  } cases[] = {
      {R"(\\")", "\\"},
      {R"(\\\\")", "\\\\"},
      {R"(a\\\"b")", "a\\\"b"},
      {R"(\"\"")", "\"\""},
      {R"(\\\\\\\\\\")", "\\\\\\\\\\"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.in);
    for (mode m : all_modes) EXPECT_EQ(show(guarded_unescape(parser(), c.in, m)), show(maybe(c.out)));
  }
}

// ---- \u escapes and surrogates ----

TEST_P(unescape, unicode_escapes_in_all_three_modes) {
  const std::string fffd = "\xEF\xBF\xBD";
  const struct case_t {
    std::string in;
    maybe strict, replace, wobbly;
  } cases[] = {
      {R"(\u0041")", "A", "A", "A"},
      {R"(\u00e9")", "\xC3\xA9", "\xC3\xA9", "\xC3\xA9"},
      {R"(\u00E9")", "\xC3\xA9", "\xC3\xA9", "\xC3\xA9"},
      {R"(\u20AC")", "\xE2\x82\xAC", "\xE2\x82\xAC", "\xE2\x82\xAC"},
      {R"(a\u0000b")", std::string("a\0b", 3), std::string("a\0b", 3), std::string("a\0b", 3)},
      {R"(\u007F\u0080\u07FF\u0800")", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80",
       "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80"},
      {R"(\uD7FF\uE000\uFFFF")", "\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF",
       "\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF", "\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF"},
      // Pairs: the lowest, the highest, lower case digits.
      {R"(\uD83D\uDE00")", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {R"(\ud83d\ude00!")", "\xF0\x9F\x98\x80!", "\xF0\x9F\x98\x80!", "\xF0\x9F\x98\x80!"},
      {R"(\uD800\uDC00")", "\xF0\x90\x80\x80", "\xF0\x90\x80\x80", "\xF0\x90\x80\x80"},
      {R"(\uDBFF\uDFFF")", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      // Unpaired high surrogates.
      {R"(\uD83Dx")", fails, fffd + "x", "\xED\xA0\xBDx"},
      {R"(\uD83D")", fails, fffd, "\xED\xA0\xBD"},
      {R"(\uD83D\n")", fails, fffd + "\n", "\xED\xA0\xBD\n"},
      {R"(\uD83D\u0041")", fails, fffd + "A", "\xED\xA0\xBD" "A"},
      {R"(\uD83D\uD83D")", fails, fffd + fffd, "\xED\xA0\xBD\xED\xA0\xBD"},
      {R"(\uDBFF\uE000")", fails, fffd + "\xEE\x80\x80", "\xED\xAF\xBF\xEE\x80\x80"},
      {R"(\uD800\\uDC00")", fails, fffd + "\\uDC00", "\xED\xA0\x80\\uDC00"},
      // Four low-surrogate digits after a backslash that does not start a \u
      // escape do not pair.
      {R"(\uD83D\nDE00")", fails, fffd + "\nDE00", "\xED\xA0\xBD\nDE00"},
      {R"(\uD83D\\DE00")", fails, fffd + "\\DE00", "\xED\xA0\xBD\\DE00"},
      {R"(\uD83DuDE00")", fails, fffd + "uDE00", "\xED\xA0\xBDuDE00"},
      // Lone low surrogates.
      {R"(\uDE00")", fails, fffd, "\xED\xB8\x80"},
      {R"(\uDC00\uDFFF")", fails, fffd + fffd, "\xED\xB0\x80\xED\xBF\xBF"},
      {R"(\uDE00\uD83D")", fails, fffd + fffd, "\xED\xB8\x80\xED\xA0\xBD"},
      {R"(\uD83D\uDE00\uDE00")", fails, "\xF0\x9F\x98\x80" + fffd, "\xF0\x9F\x98\x80\xED\xB8\x80"},
      // Invalid digits fail in every mode, also after a replaced surrogate.
      {R"(\u12G4")", fails, fails, fails},
      {R"(\uD83D\u12G4")", fails, fails, fails},
      {R"(\uD83D\uDE0G")", fails, fails, fails},
      {R"(\u")", fails, fails, fails},
      {R"(\u1")", fails, fails, fails},
      {R"(\u12")", fails, fails, fails},
      {R"(\u123")", fails, fails, fails},
      {R"(\uD83D\u")", fails, fails, fails},
      {R"(\uD83D\uDE")", fails, fails, fails},
      {R"(\u 123")", fails, fails, fails},
      {R"(\u+123")", fails, fails, fails},
      {R"(\U0041")", fails, fails, fails},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(show(guarded_unescape(parser(), c.in, mode::strict)), show(c.strict));
    EXPECT_EQ(show(guarded_unescape(parser(), c.in, mode::replace)), show(c.replace));
    EXPECT_EQ(show(guarded_unescape(parser(), c.in, mode::wobbly)), show(c.wobbly));
    // The model agrees with the table, so it can judge the bulk tests.
    EXPECT_EQ(show(reference_unescape(c.in, mode::strict)), show(c.strict));
    EXPECT_EQ(show(reference_unescape(c.in, mode::replace)), show(c.replace));
    EXPECT_EQ(show(reference_unescape(c.in, mode::wobbly)), show(c.wobbly));
  }
}

TEST_P(unescape, every_byte_in_every_hex_digit_position) {
  // Around "00e9": a non-digit anywhere fails, a digit of either case gives
  // its value; the bytes next to the digit ranges and those of 210 and up
  // (which index past a short table part) are among them.
  for (int pos = 0; pos < 4; pos++) {
    for (int b = 0; b < 256; b++) {
      std::string digits = "00e9";
      digits[static_cast<size_t>(pos)] = static_cast<char>(b);
      const std::string in = "\\u" + digits + "\"";
      SCOPED_TRACE(show(in));
      for (mode m : all_modes) {
        const std::vector<uint8_t> padded = [&] {
          std::vector<uint8_t> v(in.begin(), in.end());
          v.resize(in.size() + TARNWICK_PADDING, ' ');
          return v;
        }();
        const maybe got = plain_unescape(parser(), padded.data(), in.size() + 64, m);
        ASSERT_EQ(show(got), show(reference_unescape(in, m))) << mode_name(m);
      }
    }
  }
}

TEST_P(unescape, every_basic_plane_code_point) {
  // All 65536 escapes in one string, digits in alternating case: runs of high
  // surrogates, lone lows, and the one pair \uDBFF\uDC00 where the ranges meet.
  std::string in;
  static const char upper[] = "0123456789ABCDEF";
  static const char lower[] = "0123456789abcdef";
  for (uint32_t cp = 0; cp < 0x10000; cp++) {
    const char* digits = (cp & 1) ? lower : upper;
    in += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) in += digits[(cp >> shift) & 15];
  }
  in += '"';
  std::vector<uint8_t> padded(in.begin(), in.end());
  padded.resize(in.size() + TARNWICK_PADDING, '"');
  for (mode m : all_modes) {
    SCOPED_TRACE(mode_name(m));
    const maybe got = plain_unescape(parser(), padded.data(), in.size() + 64, m);
    const maybe want = reference_unescape(in, m);
    ASSERT_EQ(got.has_value(), want.has_value());
    if (got) {
      EXPECT_TRUE(*got == *want);
    }
  }
  // Without the surrogates every mode accepts, one code point at a time.
  for (uint32_t cp = 0; cp < 0x10000; cp++) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    char text[16];
    std::snprintf(text, sizeof(text), (cp & 1) ? "\\u%04x\"" : "\\u%04X\"", cp);
    std::vector<uint8_t> one(text, text + 7);
    one.resize(7 + TARNWICK_PADDING, '\\');
    const maybe got = plain_unescape(parser(), one.data(), 7 + 64, mode::strict);
    ASSERT_TRUE(got.has_value()) << text;
    ASSERT_EQ(*got, utf8(cp)) << text;
  }
}

TEST_P(unescape, every_surrogate_pair) {
  // 2^20 pairs, one string of 12 MB.
  std::string in;
  in.reserve(12u << 20);
  char text[16];
  std::string want;
  for (uint32_t high = 0xD800; high <= 0xDBFF; high++) {
    for (uint32_t low = 0xDC00; low <= 0xDFFF; low++) {
      std::snprintf(text, sizeof(text), "\\u%04X\\u%04x", high, low);
      in.append(text, 12);
      want += utf8(0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00));
    }
  }
  in += '"';
  std::vector<uint8_t> padded(in.begin(), in.end());
  padded.resize(in.size() + TARNWICK_PADDING, 'u');
  for (mode m : all_modes) {
    const maybe got = plain_unescape(parser(), padded.data(), in.size() + 64, m);
    ASSERT_TRUE(got.has_value()) << mode_name(m);
    EXPECT_TRUE(*got == want) << mode_name(m);
  }
}

// ---- Block boundaries ----

TEST_P(unescape, escapes_and_quotes_at_every_offset) {
  // Each piece is put after 0..130 plain bytes, so that its backslash (or the
  // closing quote) falls on every position of one, two and three blocks, and
  // is followed by a tail of plain bytes that moves the closing quote across
  // the boundary of the block that starts after the escape.
  const char* pieces[] = {
      "",  // the closing quote itself at the offset
      R"(\\)", R"(\")", R"(\n)", R"(\/)", R"(\\\\\\)", R"(\u00e9)", R"(\u20AC)",
      R"(\u0000)", R"(\uD83D\uDE00)", R"(\uD83D)", R"(\uDE00)", R"(\uD83D\uD83D)",
      R"(\x)", R"(\u12G4)", R"(\\\")", "\xC3\xA9\xE2\x82\xAC",
  };
  const size_t tails[] = {0, 1, 31, 32, 63, 64};
  for (size_t prefix = 0; prefix <= 130; prefix++) {
    for (const char* piece : pieces) {
      for (size_t tail : tails) {
        const std::string in = std::string(prefix, 'a') + piece + std::string(tail, 'b') + "\"";
        SCOPED_TRACE("prefix " + std::to_string(prefix) + ", tail " + std::to_string(tail));
        expect_model(in);
        if (HasFatalFailure()) return;
      }
    }
  }
}

TEST_P(unescape, several_escapes_in_one_block_and_across) {
  // Escapes back to back, and spaced so that each restart of the block loop
  // lands at a different alignment.
  for (size_t gap = 0; gap <= 70; gap++) {
    std::string in;
    for (int k = 0; k < 6; k++) {
      in += std::string(gap, static_cast<char>('c' + k));
      in += k % 3 == 0 ? R"(\t)" : k % 3 == 1 ? R"(\u00FC)" : R"(\uD83D\uDE00)";
    }
    in += '"';
    SCOPED_TRACE("gap " + std::to_string(gap));
    expect_model(in);
    if (HasFatalFailure()) return;
  }
}

TEST_P(unescape, long_strings) {
  std::mt19937_64 rng(7);
  for (size_t len : {1000u, 65536u, 1000000u}) {
    std::string in;
    while (in.size() < len) {
      const uint64_t r = rng() % 100;
      if (r < 90) {
        in += static_cast<char>('a' + rng() % 26);
      } else if (r < 95) {
        in += R"(\n)";
      } else if (r < 98) {
        in += R"(\u00e9)";
      } else {
        in += R"(\uD834\uDD1E)";
      }
    }
    in += '"';
    SCOPED_TRACE(len);
    expect_model(in);
  }
}

TEST_P(unescape, long_plain_string_of_exact_block_multiples) {
  for (size_t len : {32u, 64u, 96u, 128u, 4096u, 4095u, 4097u}) {
    std::string in(len, 'z');
    in += '"';
    EXPECT_EQ(show(guarded_unescape(parser(), in, mode::strict)), show(maybe(std::string(len, 'z'))));
  }
}

// ---- Differential ----

// A random string body: plain ASCII, raw UTF-8, control bytes, backslash runs,
// every simple escape, \u escapes with valid and broken surrogates, and now
// and then an invalid escape.
std::string random_body(std::mt19937_64& rng, size_t target) {
  static const char* tokens[] = {
      R"(\\)", R"(\")", R"(\/)", R"(\b)", R"(\f)", R"(\n)", R"(\r)", R"(\t)",
      R"(\u0041)", R"(\u00e9)", R"(\u20ac)", R"(\uFFFF)", R"(\u0000)", R"(\uD83D\uDE00)",
      R"(\uD83D)", R"(\uDE00)", R"(\uDBFF\uDFFF)", R"(\ud800\udc00)", R"(\uD83D\u0041)",
      "\xC3\xA9", "\xF0\x9F\x98\x80", "\x01", "\x7F", "\xFF",
  };
  std::string out;
  while (out.size() < target) {
    const uint64_t r = rng() % 1000;
    if (r < 700) {
      out += static_cast<char>(0x20 + rng() % 95);
      if (out.back() == '"' || out.back() == '\\') out.back() = '.';
    } else if (r < 998) {
      out += tokens[rng() % (sizeof(tokens) / sizeof(tokens[0]))];
    } else {
      out += rng() % 2 ? R"(\a)" : R"(\u12x4)";
    }
  }
  return out + "\"";
}

TEST_P(unescape, equals_fallback_and_model_on_random_strings) {
  auto fallback = tarnwick_test::make_parser("fallback", 1024);
  ASSERT_NE(fallback, nullptr);
  for (uint64_t seed = 1; seed <= 3000; seed++) {
    std::mt19937_64 rng(seed);
    const size_t target = seed % 50 == 0 ? 5000 + rng() % 5000 : rng() % 300;
    const std::string in = random_body(rng, target);
    std::vector<uint8_t> padded(in.begin(), in.end());
    padded.resize(in.size() + TARNWICK_PADDING, '\\');
    for (mode m : all_modes) {
      const maybe got = plain_unescape(parser(), padded.data(), in.size() + 64, m);
      const maybe base = plain_unescape(*fallback, padded.data(), in.size() + 64, m);
      const maybe want = reference_unescape(in, m);
      ASSERT_EQ(show(got), show(base)) << "seed " << seed << ", " << mode_name(m);
      ASSERT_EQ(show(got), show(want)) << "seed " << seed << ", " << mode_name(m);
    }
  }
}

// Every string of a JSON file, unescaped where it lies (the file is padded).
TEST_P(unescape, corpus_strings) {
  TARNWICK_REQUIRE_DATA();
  std::vector<std::string> files = {tarnwick_test::data_path("benchmark-corpus/twitter.json"),
                                    tarnwick_test::data_path("benchmark-corpus/citm_catalog.json")};
  for (const std::string& f : tarnwick_test::list_files(tarnwick_test::data_path("json-test-suite/test_parsing"))) {
    const std::string name = f.substr(f.rfind('/') + 1);
    if (name[0] == 'y' || name[0] == 'i') files.push_back(f);
  }
  size_t strings = 0;
  for (const std::string& f : files) {
    const std::optional<std::string> text = tarnwick_test::read_file(f);
    ASSERT_TRUE(text.has_value()) << f;
    std::vector<uint8_t> padded(text->begin(), text->end());
    padded.resize(text->size() + TARNWICK_PADDING, 0);
    size_t i = 0;
    while (i < text->size()) {
      if ((*text)[i] != '"') {
        i++;
        continue;
      }
      // Find the closing quote; skip a string that does not close.
      size_t j = i + 1;
      while (j < text->size() && (*text)[j] != '"') j += (*text)[j] == '\\' ? 2 : 1;
      if (j >= text->size()) break;
      const std::string_view in(text->data() + i + 1, j - i);
      for (mode m : all_modes) {
        const maybe got = plain_unescape(parser(), padded.data() + i + 1, in.size() + 64, m);
        const maybe want = reference_unescape(in, m);
        ASSERT_EQ(show(got), show(want)) << f << " at " << i << ", " << mode_name(m);
      }
      strings++;
      i = j + 1;
    }
  }
  EXPECT_GT(strings, 40000u);
}

INSTANTIATE_TEST_SUITE_P(kernels, unescape, testing::ValuesIn(tarnwick_test::kernel_names()),
                         tarnwick_test::kernel_param_name());

// ---- Hex digit table ----

TEST(digit_to_val32, recomputed_entry_by_entry) {
  const std::string_view digits = "0123456789abcdef";
  auto value = [&](unsigned b) -> int {
    const char c = static_cast<char>(b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b);
    if (b > 127) return -1;
    const size_t at = digits.find(c);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
  };
  const uint32_t* table = tarnwick::internal::digit_to_val32;
  for (size_t index = 0; index < 886; index++) {
    const size_t part = index < 630 ? index / 210 : 3;
    const unsigned b = static_cast<unsigned>(index - 210 * part);
    const uint32_t want = value(b) < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(value(b)) << (4 * part);
    ASSERT_EQ(table[index], want) << "entry " << index;
  }
  // Every byte indexes every part within the table and yields the right
  // entry: the short parts run into the non-digit start of the next one.
  for (size_t part = 0; part < 4; part++) {
    for (unsigned b = 0; b < 256; b++) {
      const uint32_t want = value(b) < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(value(b)) << (4 * part);
      ASSERT_LT(210 * part + b, 886u);
      ASSERT_EQ(table[210 * part + b], want) << "part " << part << " byte " << b;
    }
  }
}

}  // namespace
