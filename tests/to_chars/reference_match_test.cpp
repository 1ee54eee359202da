// The library's conversion writes exactly the text of the plain model (the
// standard library's shortest, nearest digits laid out by the rules), for
// structured sets of doubles (every power of two and of ten with their
// neighbours, subnormals, integers, the layout thresholds) and for ten
// million random bit patterns and millions of short decimals; each text also
// reads back (strtod) to the very same double. And the library's Grisu2
// digit generator, which to_chars no longer uses, matches its plain model.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "reference_to_chars.h"
#include "support/test_support.h"
#include "tarnwick/to_chars.h"

namespace {

constexpr uint64_t kRandomCount = tarnwick_test::sanitized_build ? 300000 : 10000000;

double from_bits(uint64_t b) {
  double d;
  std::memcpy(&d, &b, sizeof d);
  return d;
}

// Counts mismatches and reports the first few with their bit patterns.
class matcher {
 public:
  void check(double d) {
    if (!std::isfinite(d)) return;
    char buffer[32];
    const char* end = tarnwick::internal::to_chars(buffer, nullptr, d);
    const std::string got(buffer, static_cast<size_t>(end - buffer));
    const std::string want = reference_to_chars::to_text(d);
    ++checked_;
    const double back = std::strtod(got.c_str(), nullptr);
    if ((got != want || std::memcmp(&back, &d, sizeof d) != 0) && ++mismatches_ <= 5) {
      uint64_t bits;
      std::memcpy(&bits, &d, sizeof bits);
      ADD_FAILURE() << "0x" << std::hex << bits << ": " << got << " instead of " << want;
    }
  }
  void check_around(double d) {
    check(d);
    check(-d);
    check(std::nextafter(d, 0.0));
    check(std::nextafter(d, INFINITY));
  }
  uint64_t mismatches() const { return mismatches_; }
  uint64_t checked() const { return checked_; }

 private:
  uint64_t checked_ = 0;
  uint64_t mismatches_ = 0;
};

TEST(ToCharsReference, StructuredSetsMatch) {
  matcher m;
  m.check(0.0);
  m.check(-0.0);
  for (int e = -1074; e <= 1023; ++e) m.check_around(std::ldexp(1.0, e));
  for (int q = -323; q <= 308; ++q) {
    m.check_around(std::strtod(("1e" + std::to_string(q)).c_str(), nullptr));
    m.check_around(std::strtod(("5e" + std::to_string(q)).c_str(), nullptr));
  }
  for (int bit = 0; bit < 52; ++bit) {
    m.check(from_bits(uint64_t{1} << bit));
    m.check(from_bits((uint64_t{1} << (bit + 1)) - 1));
  }
  for (uint64_t bits : {0x000fffffffffffffull, 0x0010000000000000ull, 0x0010000000000001ull,
                        0x7fefffffffffffffull, 0x7fe0000000000000ull}) {
    m.check_around(from_bits(bits));
  }
  // Integers (whose digits end early, in the integral part) and the
  // thresholds of the layout.
  for (int i = 0; i <= 200000; ++i) m.check(static_cast<double>(i));
  for (uint64_t i = 1; i < (uint64_t{1} << 63); i = i * 3 + 1) m.check_around(static_cast<double>(i));
  for (double base : {9007199254740992.0, 1e15, 1e14, 1e-4, 1e-5, 1e16, 1e17, 0.1, 1e22, 1e23}) {
    double d = base;
    for (int i = 0; i < 64; ++i) d = std::nextafter(d, 0.0);
    for (int i = 0; i < 128; ++i, d = std::nextafter(d, INFINITY)) m.check(d);
  }
  EXPECT_EQ(m.mismatches(), 0u) << "of " << m.checked();
}

TEST(ToCharsReference, RandomBitPatternsMatch) {
  const uint64_t seed = 7177;
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 rng(seed);
  matcher m;
  for (uint64_t i = 0; i < kRandomCount; ++i) {
    const double d = from_bits(rng());
    if (std::isfinite(d)) m.check(d);
  }
  EXPECT_EQ(m.mismatches(), 0u) << "of " << m.checked();
}

TEST(ToCharsReference, RandomShortDecimalsMatch) {
  // Doubles read from decimals of 1 to 17 digits, as documents hold them.
  const uint64_t seed = 7178;
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 rng(seed);
  matcher m;
  for (uint64_t i = 0; i < kRandomCount / 3; ++i) {
    const int digits = 1 + static_cast<int>(rng() % 17);
    uint64_t limit = 1;
    for (int k = 0; k < digits; ++k) limit *= 10;
    char literal[48];
    std::snprintf(literal, sizeof literal, "%llue%d", static_cast<unsigned long long>(rng() % limit),
                  static_cast<int>(rng() % 640) - 330);
    m.check(std::strtod(literal, nullptr));
  }
  EXPECT_EQ(m.mismatches(), 0u) << "of " << m.checked();
}

// The texts the shortest search was written for: 17 digits where 8 do, and
// powers of ten whose nearest double lies below them.
TEST(ToCharsReference, FormerlyLongTexts) {
  struct case_t {
    const char* literal;
    const char* text;
  };
  const case_t cases[] = {
      {"65.387791", "65.387791"},
      {"1e23", "1e+23"},
      {"5e22", "5e+22"},
      {"9e-265", "9e-265"},
      {"8.41e21", "8.41e+21"},
      {"2.82879384806159e17", "2.82879384806159e+17"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.literal);
    char buffer[32];
    const char* end = tarnwick::internal::to_chars(buffer, nullptr, std::strtod(c.literal, nullptr));
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(end - buffer)), c.text);
  }
}

TEST(Grisu2Reference, RandomBitPatternsMatchTheModel) {
  const uint64_t seed = 7179;
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 rng(seed);
  uint64_t mismatches = 0;
  for (uint64_t i = 0; i < kRandomCount / 10; ++i) {
    const double d = from_bits(rng() >> 1);
    if (!std::isfinite(d) || d == 0) continue;
    int e_model = 0, e_library = 0;
    const std::string model = reference_to_chars::grisu2_digits(d, e_model, false);
    const std::string library = reference_to_chars::grisu2_digits(d, e_library, true);
    if ((model != library || e_model != e_library) && ++mismatches <= 5) {
      ADD_FAILURE() << model << "e" << e_model << " instead of " << library << "e" << e_library;
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

}  // namespace
