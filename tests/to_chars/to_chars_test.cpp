// Shortest double-to-text: exact texts for the layout rules, round trips
// through strtod (a correctly rounding reader) for powers, subnormals,
// boundaries and millions of random bit patterns, and the digit count beside
// the standard library's shortest form.

#include <gtest/gtest.h>

#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <system_error>

#include "support/test_support.h"
#include "tarnwick/to_chars.h"

namespace {

constexpr bool kSanitized = tarnwick_test::sanitized_build;

// Random bit patterns per run: a few million in a plain build.
constexpr uint64_t kRandomCount = kSanitized ? 1000000 : 4000000;

constexpr size_t kBufferSize = 32;
constexpr size_t kLongestText = 24;

uint64_t bits_of(double d) {
  uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}
double from_bits(uint64_t b) {
  double d;
  std::memcpy(&d, &b, sizeof d);
  return d;
}

std::string hex_bits(double d) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(bits_of(d)));
  return text;
}

// Runs to_chars into a buffer filled with a sentinel and checks that nothing
// past the returned end was touched and that the text fits its bound.
std::string print(double d) {
  char buffer[kBufferSize];
  std::memset(buffer, '#', sizeof buffer);
  char* end = tarnwick::internal::to_chars(buffer, nullptr, d);
  const size_t length = static_cast<size_t>(end - buffer);
  EXPECT_GE(length, 3u) << hex_bits(d);
  EXPECT_LE(length, kLongestText) << hex_bits(d);
  for (size_t i = length; i < sizeof buffer; ++i) {
    if (buffer[i] != '#') {
      ADD_FAILURE() << "byte " << i << " beyond the text was written for " << hex_bits(d);
      break;
    }
  }
  return std::string(buffer, length <= sizeof buffer ? length : sizeof buffer);
}

// The significant digits of a decimal text (sign, point, exponent, leading
// and trailing zeros removed): "0.00120" and "1.2e-03" both give "12".
std::string significant_digits(const std::string& text) {
  std::string digits;
  for (char c : text) {
    if (c == 'e' || c == 'E') break;
    if (c >= '0' && c <= '9') digits.push_back(c);
  }
  const size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return "0";
  const size_t last = digits.find_last_not_of('0');
  return digits.substr(first, last - first + 1);
}

// The text's shape: optional '-', digits, then either ".digits" or
// "[.digits]e±dd[d]"; no leading zero unless "0." follows; positional texts
// always have a point. Returns an empty string when well formed.
std::string shape_problem(const std::string& text) {
  size_t i = 0;
  if (i < text.size() && text[i] == '-') ++i;
  const size_t int_start = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  const size_t int_digits = i - int_start;
  if (int_digits == 0) return "no integral digits";
  if (int_digits > 1 && text[int_start] == '0') return "leading zero";
  bool has_point = false;
  if (i < text.size() && text[i] == '.') {
    has_point = true;
    ++i;
    const size_t frac_start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (i == frac_start) return "point without digits";
  }
  if (i == text.size()) return has_point ? "" : "positional text without a point";
  if (text[i] != 'e') return "unexpected character";
  if (int_digits != 1 || text[int_start] == '0') return "exponent form needs one non-zero leading digit";
  ++i;
  if (i == text.size() || (text[i] != '+' && text[i] != '-')) return "exponent without sign";
  ++i;
  const size_t exp_digits = text.size() - i;
  if (exp_digits != 2 && exp_digits != 3) return "exponent not two or three digits";
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return "exponent not decimal";
  }
  if (exp_digits == 3 && text[text.size() - 3] == '0') return "three-digit exponent below 100";
  return "";
}

// Every property a text must have, for one finite double.
void check_one(double d) {
  const std::string text = print(d);
  SCOPED_TRACE(hex_bits(d) + " -> " + text);
  EXPECT_EQ(shape_problem(text), "");
  const double back = std::strtod(text.c_str(), nullptr);
  EXPECT_EQ(bits_of(back), bits_of(d));
  EXPECT_LE(significant_digits(text).size(), 17u);
  const double magnitude = std::fabs(d);
  const bool exponent_form = text.find('e') != std::string::npos;
  if (magnitude != 0) {
    EXPECT_EQ(exponent_form, magnitude >= 1e15 || magnitude < 1e-4);
  }
  if (!exponent_form && magnitude < 1e15 && magnitude == std::floor(magnitude)) {
    EXPECT_EQ(text.substr(text.size() - 2), ".0");
  }
}

// ---- Exact texts ----

TEST(ToChars, LayoutAndSpecialValues) {
  struct case_t {
    double value;
    const char* text;
  };
  const case_t cases[] = {
      // Zero and the sign.
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {-1.0, "-1.0"},
      {-2.5e-7, "-2.5e-07"},
      // Integral below 10^15: digits, zeros, ".0".
      {1.0, "1.0"},
      {100.0, "100.0"},
      {123456.0, "123456.0"},
      {1e14, "100000000000000.0"},
      {999999999999999.0, "999999999999999.0"},
      // From 10^15 on: exponent form.
      {1e15, "1e+15"},
      {1234567890123456.0, "1.234567890123456e+15"},
      {9007199254740992.0, "9.007199254740992e+15"},
      {1e21, "1e+21"},
      {1.5e300, "1.5e+300"},
      {1e100, "1e+100"},
      {1.2345678901234568e+17, "1.2345678901234568e+17"},
      {1e23, "1e+23"},
      {5e22, "5e+22"},
      {DBL_MAX, "1.7976931348623157e+308"},
      // Point inside the digits.
      {123.456, "123.456"},
      {3.14159, "3.14159"},
      {65.387791, "65.387791"},
      {1.5, "1.5"},
      {-9.5, "-9.5"},
      {123456789012345.6, "123456789012345.6"},
      // 10^-4 <= value < 1: "0." and up to three zeros.
      {0.1, "0.1"},
      {0.3, "0.3"},
      {0.5, "0.5"},
      {0.001, "0.001"},
      {0.0001, "0.0001"},
      {0.00012345, "0.00012345"},
      // Below 10^-4: exponent form with at least two exponent digits.
      {0.00001, "1e-05"},
      {0.000099, "9.9e-05"},
      {1e-7, "1e-07"},
      {1e-100, "1e-100"},
      {DBL_MIN, "2.2250738585072014e-308"},
      {5e-324, "5e-324"},
      {-5e-324, "-5e-324"},
      // The longest text: sign, 17 digits, point, e, sign, three digits.
      {-DBL_MAX, "-1.7976931348623157e+308"},
      {-2.2250738585072014e-308, "-2.2250738585072014e-308"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(print(c.value), c.text);
  }
}

// ---- Round trips over structured sets ----

TEST(ToChars, EveryPowerOfTwoRoundTrips) {
  // 2^-1074 (the smallest subnormal) .. 2^1023, each with both neighbours:
  // below a power of two the spacing halves, so the lower boundary is closer.
  for (int e = -1074; e <= 1023; ++e) {
    const double p = std::ldexp(1.0, e);
    check_one(p);
    check_one(-p);
    check_one(std::nextafter(p, 0.0));
    check_one(std::nextafter(p, INFINITY));
  }
}

TEST(ToChars, EveryPowerOfTenRoundTrips) {
  int longer_than_one_digit = 0;
  for (int q = -323; q <= 308; ++q) {
    const std::string literal = "1e" + std::to_string(q);
    const double p = std::strtod(literal.c_str(), nullptr);
    SCOPED_TRACE(literal);
    check_one(p);
    check_one(std::nextafter(p, 0.0));
    check_one(std::nextafter(p, INFINITY));
    if (significant_digits(print(p)) != "1") ++longer_than_one_digit;
  }
  EXPECT_EQ(longer_than_one_digit, 0);
}

TEST(ToChars, SubnormalsRoundTrip) {
  // Every single-bit and all-ones fraction, the largest subnormal, the
  // smallest normal and their neighbours, then random fractions.
  for (int bit = 0; bit < 52; ++bit) {
    check_one(from_bits(uint64_t{1} << bit));
    check_one(from_bits((uint64_t{1} << (bit + 1)) - 1));
  }
  check_one(from_bits(0x000fffffffffffffull));
  check_one(from_bits(0x0010000000000000ull));
  check_one(from_bits(0x0010000000000001ull));
  check_one(from_bits(0x001fffffffffffffull));
  check_one(from_bits(0x0020000000000000ull));
  std::mt19937_64 rng(6);
  for (int i = 0; i < 200000; ++i) {
    const uint64_t fraction = rng() & ((uint64_t{1} << 52) - 1);
    check_one(from_bits(fraction >> (rng() % 52)));
  }
}

TEST(ToChars, IntegersAndShortDecimalsRoundTrip) {
  for (int i = 0; i <= 100000; ++i) check_one(static_cast<double>(i));
  // Around 2^53, where consecutive doubles stop being consecutive integers,
  // and around the switch to the exponent form.
  for (double base : {9007199254740992.0, 1e15, 1e14, 1e-4, 1e-5}) {
    double d = base;
    for (int i = 0; i < 64; ++i) d = std::nextafter(d, 0.0);
    for (int i = 0; i < 128; ++i, d = std::nextafter(d, INFINITY)) check_one(d);
  }
}

// ---- Random bit patterns, and the digit count beside std::to_chars ----

struct digit_stats {
  uint64_t total = 0;
  uint64_t same_count = 0;
  uint64_t same_digits = 0;
  uint64_t longer_by[4] = {0, 0, 0, 0};  // index 3: by 3 or more
  uint64_t shorter = 0;

  void add(double d, const std::string& ours) {
    char buffer[64];
    // The scientific form: the plain form writes large integers with all
    // their exact digits, which is not the shortest digit string.
    const std::to_chars_result r =
        std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::scientific);
    ASSERT_EQ(r.ec, std::errc());
    const std::string theirs = significant_digits(std::string(buffer, r.ptr));
    const std::string mine = significant_digits(ours);
    ++total;
    if (mine.size() == theirs.size()) {
      ++same_count;
      if (mine == theirs) ++same_digits;
    } else if (mine.size() > theirs.size()) {
      const size_t by = mine.size() - theirs.size();
      ++longer_by[by >= 3 ? 3 : by];
    } else {
      ++shorter;
    }
  }
  void report(const char* what) const {
    std::printf(
        "%s: %llu doubles; digit count equal to std::to_chars: %llu (%.4f%%), same digits "
        "%llu; longer by 1: %llu (%.4f%%), by 2: %llu, by 3+: %llu; shorter: %llu\n",
        what, static_cast<unsigned long long>(total), static_cast<unsigned long long>(same_count),
        100.0 * static_cast<double>(same_count) / static_cast<double>(total ? total : 1),
        static_cast<unsigned long long>(same_digits),
        static_cast<unsigned long long>(longer_by[1]),
        100.0 * static_cast<double>(longer_by[1]) / static_cast<double>(total ? total : 1),
        static_cast<unsigned long long>(longer_by[2]),
        static_cast<unsigned long long>(longer_by[3]), static_cast<unsigned long long>(shorter));
  }
};

// Cheap check for the hot loop; failures are re-run through check_one for a
// full diagnosis.
bool quick_round_trip(double d, std::string& text) {
  char buffer[kBufferSize];
  char* end = tarnwick::internal::to_chars(buffer, nullptr, d);
  const size_t length = static_cast<size_t>(end - buffer);
  if (length > kLongestText) return false;
  text.assign(buffer, length);
  return bits_of(std::strtod(text.c_str(), nullptr)) == bits_of(d);
}

TEST(ToChars, RandomBitPatternsRoundTrip) {
  const uint64_t seed = 20240611;
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 rng(seed);
  digit_stats stats;
  uint64_t failures = 0;
  std::string text;
  for (uint64_t i = 0; i < kRandomCount; ++i) {
    const double d = from_bits(rng());
    if (!std::isfinite(d)) continue;
    if (!quick_round_trip(d, text)) {
      check_one(d);
      if (++failures > 10) FAIL() << "too many failures";
      continue;
    }
    if (i % 64 == 0) {
      // The full set of properties on a sample.
      check_one(d);
    }
    stats.add(d, text);
  }
  EXPECT_EQ(failures, 0u);
  // std::to_chars gives the shortest digit string, the nearest of several.
  EXPECT_EQ(stats.same_digits, stats.total);
  stats.report("random bit patterns");
}

TEST(ToChars, RandomShortDecimalsRoundTrip) {
  // Doubles read from decimals of 1 to 17 digits, the values documents hold.
  std::mt19937_64 rng(611);
  digit_stats stats;
  uint64_t failures = 0;
  std::string text;
  const uint64_t count = kRandomCount / 4;
  for (uint64_t i = 0; i < count; ++i) {
    const int digits = 1 + static_cast<int>(rng() % 17);
    uint64_t limit = 1;
    for (int k = 0; k < digits; ++k) limit *= 10;
    const uint64_t mantissa = rng() % limit;
    const int exponent = static_cast<int>(rng() % 80) - 40;
    char literal[48];
    std::snprintf(literal, sizeof literal, "%llue%d", static_cast<unsigned long long>(mantissa),
                  exponent);
    const double d = std::strtod(literal, nullptr);
    if (!quick_round_trip(d, text)) {
      SCOPED_TRACE(literal);
      check_one(d);
      if (++failures > 10) FAIL() << "too many failures";
      continue;
    }
    stats.add(d, text);
  }
  EXPECT_EQ(failures, 0u);
  EXPECT_EQ(stats.same_digits, stats.total);
  stats.report("random short decimals");
}

// ---- Direct use of the digit generator ----

TEST(Grisu2, DigitsAndExponentDescribeTheValue) {
  // grisu2 alone, on boundaries built by hand for 1.5 = 3 * 2^-1 (fraction
  // not zero, so symmetric boundaries): digits "15", exponent -1.
  using tarnwick::internal::dtoa_impl::diyfp;
  const diyfp v{uint64_t{3} << 51, -52};  // 1.5 as a 53-bit significand
  const diyfp plus_raw{2 * v.significand + 1, v.exponent - 1};
  const int shift = __builtin_clzll(plus_raw.significand);
  const diyfp m_plus{plus_raw.significand << shift, plus_raw.exponent - shift};
  const diyfp w{v.significand << shift << 1, m_plus.exponent};
  const diyfp m_minus{(2 * v.significand - 1) << shift, m_plus.exponent};
  char buffer[kBufferSize];
  int length = 0;
  int exponent = 0;
  tarnwick::internal::dtoa_impl::grisu2(buffer, length, exponent, m_minus, w, m_plus);
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(length)), "15");
  EXPECT_EQ(exponent, -1);
}

}  // namespace
