// to_chars_in_room, the writers' entry point (on the double or its bits): the
// same text and end as to_chars for every kind of double, and no byte touched before the start or
// beyond the 24 characters it may use.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "generic/to_chars_room.h"
#include "support/test_support.h"
#include "tarnwick/to_chars.h"

namespace {

constexpr bool kSanitized = tarnwick_test::sanitized_build;

constexpr uint64_t kCount = kSanitized ? 300000 : 3000000;

double from_bits(uint64_t b) {
  double d;
  std::memcpy(&d, &b, sizeof d);
  return d;
}

// Both entry points on d; the in-room text is written 16 bytes into a
// sentinel-filled buffer so that a stray byte on either side shows.
::testing::AssertionResult same_text(double d) {
  char expected[32];
  const char* expected_end = tarnwick::internal::to_chars(expected, nullptr, d);
  const std::string want(expected, static_cast<size_t>(expected_end - expected));

  char buffer[64];
  std::memset(buffer, '#', sizeof buffer);
  char* const first = buffer + 16;
  const char* end = tarnwick::internal::to_chars_in_room(first, d);
  const std::string got(first, static_cast<size_t>(end - first));
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  char hex[24];
  std::snprintf(hex, sizeof hex, "0x%016llx", static_cast<unsigned long long>(bits));
  if (got != want) return ::testing::AssertionFailure() << hex << ": \"" << got << "\" instead of \"" << want << "\"";
  for (int i = 0; i < 16; ++i) {
    if (buffer[i] != '#') return ::testing::AssertionFailure() << hex << ": byte " << (i - 16) << " changed";
  }
  for (int i = 16 + 24; i < 64; ++i) {
    if (buffer[i] != '#') return ::testing::AssertionFailure() << hex << ": byte " << (i - 16) << " changed";
  }
  // The overload that takes the bits.
  char other[32];
  const char* other_end = tarnwick::internal::to_chars_in_room(other, bits);
  if (std::string(other, static_cast<size_t>(other_end - other)) != want) {
    return ::testing::AssertionFailure() << hex << ": the overload on bits differs";
  }
  return ::testing::AssertionSuccess();
}

TEST(ToCharsInRoom, SameTextOnStructuredValues) {
  const double fixed[] = {0.0, -0.0, 1.0, -1.0, 0.1, 10.0, 100.0, 1e14, 1e15, 1e16, 1e-4, 1e-5,
                          65.387791, -65.613616999999977, 141.00000000000001, 5e-324,
                          1.7976931348623157e308, 2.2250738585072014e-308, 9007199254740992.0,
                          123.456, 3.14159, 1e23, 5e22, 8.41e21, 0.3, 2.5, 1234567.0};
  for (double d : fixed) EXPECT_TRUE(same_text(d));
  // Powers of two and of ten with their neighbours (lopsided intervals,
  // trailing zeros, every length of the integral part).
  for (int e = -1074; e <= 1023; ++e) {
    const double p = std::ldexp(1.0, e);
    EXPECT_TRUE(same_text(p));
    EXPECT_TRUE(same_text(std::nextafter(p, 0.0)));
    EXPECT_TRUE(same_text(std::nextafter(p, 2 * p)));
  }
  for (int e = -323; e <= 308; ++e) {
    char literal[16];
    std::snprintf(literal, sizeof literal, "1e%d", e);
    const double p = std::strtod(literal, nullptr);
    EXPECT_TRUE(same_text(p));
    EXPECT_TRUE(same_text(std::nextafter(p, 0.0)));
    EXPECT_TRUE(same_text(-std::nextafter(p, 2 * p)));
  }
}

TEST(ToCharsInRoom, SameTextOnRandomBitPatterns) {
  std::mt19937_64 rng(7001);
  uint64_t failures = 0;
  for (uint64_t i = 0; i < kCount && failures < 10; ++i) {
    const double d = from_bits(rng());
    if (!std::isfinite(d)) continue;
    if (!same_text(d)) {
      ADD_FAILURE() << same_text(d).message();
      ++failures;
    }
  }
  EXPECT_EQ(failures, 0u);
}

TEST(ToCharsInRoom, SameTextOnShortDecimals) {
  // Decimals of 1 to 17 digits with one to eight before the point (the
  // coordinates and measurements documents hold), and around it.
  std::mt19937_64 rng(7002);
  uint64_t failures = 0;
  for (uint64_t i = 0; i < kCount && failures < 10; ++i) {
    const int digits = 1 + static_cast<int>(rng() % 17);
    uint64_t limit = 1;
    for (int k = 0; k < digits; ++k) limit *= 10;
    const uint64_t mantissa = rng() % limit;
    const int before_point = static_cast<int>(rng() % 12) - 3;
    char literal[48];
    std::snprintf(literal, sizeof literal, "%s%llue%d", (rng() & 1) ? "-" : "",
                  static_cast<unsigned long long>(mantissa), before_point - digits);
    const double d = std::strtod(literal, nullptr);
    if (!same_text(d)) {
      ADD_FAILURE() << literal << ": " << same_text(d).message();
      ++failures;
    }
  }
  EXPECT_EQ(failures, 0u);
}

}  // namespace
