// The width of a double comes from the standard library's general format at
// precision 17 instead of snprintf("%.17g"): the two must give the same text
// for every double, or table columns and inline decisions move. Compared on
// random bit patterns, on decimal-looking values (whose 17th digit sits on a
// rounding edge), around every power of ten (where the exponent form starts
// and where rounding carries into a new digit), on subnormals and on every
// double of the corpora.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <system_error>

#include "fractured/structure_analyzer.h"
#include "fractured_test_helpers.h"
#include "support/test_support.h"

namespace {

using tarnwick::internal::double_measure;

// Fails with both texts when they differ; counts the values checked.
class width_checker {
 public:
  void check(double value) {
    if (!std::isfinite(value)) return;
    char expected[64];
    const int length = std::snprintf(expected, sizeof expected, "%.17g", value);
    char got[64];
    const std::to_chars_result written =
        std::to_chars(got, got + sizeof got, value, std::chars_format::general, 17);
    ASSERT_EQ(written.ec, std::errc());
    const std::string got_text(got, written.ptr);
    ASSERT_EQ(got_text, std::string(expected, static_cast<size_t>(length)));
    ASSERT_EQ(double_measure(value), length) << expected;
    ++checked;
  }
  uint64_t checked{0};
};

double from_bits(uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

TEST(FracturedDoubleWidth, RandomBitPatterns) {
  width_checker checker;
  std::mt19937_64 rng(20261222);
  for (int i = 0; i < 1000000; ++i) {
    checker.check(from_bits(rng()));
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(checker.checked, 990000u);
}

TEST(FracturedDoubleWidth, DecimalLookingValues) {
  // Short decimals parsed to the nearest double: their exact value lies just
  // above or below the decimal, so digit 17 decides between a long and a
  // short text.
  width_checker checker;
  std::mt19937_64 rng(7);
  char text[64];
  for (int i = 0; i < 400000; ++i) {
    const int digits = 1 + static_cast<int>(rng() % 17);
    uint64_t mantissa = rng() % 100000000000000000ull;
    for (int d = digits; d < 17; ++d) mantissa /= 10;
    const int exponent = static_cast<int>(rng() % 80) - 40;
    std::snprintf(text, sizeof text, "%llue%d", static_cast<unsigned long long>(mantissa),
                  exponent);
    const double value = std::strtod(text, nullptr);
    checker.check(value);
    checker.check(-value);
    checker.check(std::nextafter(value, 0.0));
    checker.check(std::nextafter(value, std::numeric_limits<double>::infinity()));
    if (HasFatalFailure()) return;
  }
}

TEST(FracturedDoubleWidth, AroundPowersOfTenAndExtremes) {
  width_checker checker;
  char text[32];
  for (int k = -325; k <= 308; ++k) {
    std::snprintf(text, sizeof text, "1e%d", k);
    const double power = std::strtod(text, nullptr);
    double up = power, down = power;
    checker.check(power);
    for (int step = 0; step < 64; ++step) {
      up = std::nextafter(up, std::numeric_limits<double>::infinity());
      down = std::nextafter(down, 0.0);
      checker.check(up);
      checker.check(down);
    }
    // Values whose 17-digit rounding carries into a new leading digit.
    std::snprintf(text, sizeof text, "9.99999999999999999e%d", k);
    checker.check(std::strtod(text, nullptr));
    std::snprintf(text, sizeof text, "9.9999999999999999e%d", k);
    checker.check(std::strtod(text, nullptr));
    if (HasFatalFailure()) return;
  }
  for (double value : {0.0, -0.0, 0.1, 100.0, 1e22, 1e16, 1.5, 5e-324, 2.2250738585072014e-308,
                       2.2250738585072009e-308, std::numeric_limits<double>::max(),
                       std::numeric_limits<double>::lowest(), 9007199254740993.0,
                       0.0001, 0.00001, 1e17, 99999999999999999.0, 123456789012345678.0}) {
    checker.check(value);
  }
  // Exact ties: an odd m over 2^j has exactly j decimals ending in 5, so
  // some have 18 significant digits and sit halfway between two 17-digit
  // texts (both sides must round the same way).
  for (int j = 1; j <= 60; ++j) {
    for (uint64_t m = 1; m < 4000; m += 2) {
      checker.check(std::ldexp(static_cast<double>(m), -j));
      checker.check(std::ldexp(static_cast<double>(m + (uint64_t{1} << 40)), -j));
    }
  }
  std::mt19937_64 rng(3);
  for (int i = 0; i < 100000; ++i) {
    checker.check(from_bits(rng() & 0x800FFFFFFFFFFFFFull));  // subnormals
  }
}

TEST(FracturedDoubleWidth, CorpusDoubles) {
  TARNWICK_REQUIRE_DATA();
  width_checker checker;
  for (const char* name : {"canada.json", "citm_catalog.json", "twitter.json"}) {
    SCOPED_TRACE(name);
    const auto text =
        tarnwick_test::read_file(tarnwick_test::data_path(std::string("benchmark-corpus/") + name));
    ASSERT_TRUE(text.has_value());
    const fractured_test::parsed_json doc = fractured_test::parse_json(*text);
    ASSERT_NE(doc.root.document_ptr, nullptr);
    const tarnwick::dom::document* d = doc.root.document_ptr;
    const uint64_t words = d->tape_length();
    for (uint64_t i = 1; i < words; ++i) {
      const tarnwick::dom::element item(d, i);
      if (item.kind() == tarnwick::dom::kind_double) {
        checker.check(item.as_double().value);
        if (HasFatalFailure()) return;
        ++i;  // the value word
      } else if (item.kind() == tarnwick::dom::kind_int64 ||
                 item.kind() == tarnwick::dom::kind_uint64) {
        ++i;
      }
    }
  }
  EXPECT_GT(checker.checked, 100000u);
}

}  // namespace
