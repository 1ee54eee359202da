// The big-decimal conversion: its pieces on hand-made records, and
// from_chars against glibc's correctly rounding strtod.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "number_corpus.h"
#include "number_test_support.h"
#include "tarnwick/numbers.h"
#include "support/test_support.h"

namespace {

using namespace tarnwick::internal;
using number_test::bits_of;

// digit_values holds numbers 0 to 9, not characters, and only the first digit_count entries belong
// to the record.
std::string digits_of(const decimal& d) {
  std::string s;
  for (uint32_t k = 0; k < d.digit_count; k++) s.push_back(char('0' + d.digit_values[k]));
  return s;
}

// Drops the end position, because parse_decimal advances only the local p; tests that check how
// much was consumed call parse_decimal themselves.
decimal parsed(const std::string& text) {
  const char* p = text.c_str();
  return parse_decimal(p);
}

// The value is 0.digits times 10^point, so "25" with point 1 is 2.5 and "5" with point 0 is 0.5.
// The digits are stored as given, without trimming zeros, and must be decimal characters that fit
// digit_values. truncated says that non-zero digits were dropped after the last one kept.
decimal record(const std::string& digits, int32_t point, bool truncated = false) {
  decimal d{};
  d.digit_count = uint32_t(digits.size());
  for (size_t k = 0; k < digits.size(); k++) d.digit_values[k] = uint8_t(digits[k] - '0');
  d.point_position = point;
  d.is_truncated = truncated;
  return d;
}

TEST(Decimal, ParseDecimal) {
  struct case_t {
    std::string text;
    std::string digits;
    int32_t point;
    bool negative;
    bool truncated;
    size_t consumed;
  };
  // Leading and trailing zeros are not stored, only reflected in the point: "100" is the digit 1
  // with point 3. The exponent is added to the point: "-2.5E-3]" has its point after one digit,
  // and 1 - 3 gives -2; the 7 consumed characters leave p on the bracket.
  const case_t cases[] = {
      {"1.50", "15", 1, false, false, 4},
      {"0.000123", "123", -3, false, false, 8},
      {"100", "1", 3, false, false, 3},
      {"12e3", "12", 5, false, false, 4},
      {"0.000", "", 0, false, false, 5},
      {"-2.5E-3]", "25", -2, true, false, 7},
      {"+7", "7", 1, false, false, 2},
      {"007.0", "7", 1, false, false, 5},
      {"1e", "1", 1, false, false, 2},          // an 'e' with no digits adds 0
      {"1e-x", "1", 1, false, false, 3},
      {"1e999999", "1", 1000000, false, false, 8},
      // The exponent is exact; the point position is clamped at 2^30.
      {"5e-999999999999", "5", -(1 << 30), false, false, 15},
      // Exponent digits past 10^17 are read but saturate.
      {"5e-0000000000000000000000000012", "5", -11, false, false, 31},
      {"5e99999999999999999999999999", "5", 1 << 30, false, false, 28},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.text);
    const char* p = c.text.c_str();
    decimal d = parse_decimal(p);
    EXPECT_EQ(digits_of(d), c.digits);
    // A record without digits is zero wherever its point lies, so the point is not compared.
    if (!c.digits.empty()) {
      EXPECT_EQ(d.point_position, c.point);
    }
    EXPECT_EQ(d.is_negative, c.negative);
    EXPECT_EQ(d.is_truncated, c.truncated);
    // parse_decimal moves p itself, so the distance from the start is the number of characters it
    // read.
    EXPECT_EQ(size_t(p - c.text.c_str()), c.consumed);
  }
}

// A record keeps at most 768 digits, but the point still counts every integer digit, hence 800
// here. is_truncated is set only when a dropped digit is non-zero: 32 dropped zeros do not change
// the value.
TEST(Decimal, ParseDecimalDigitLimit) {
  decimal ones = parsed(std::string(800, '1'));
  EXPECT_EQ(ones.digit_count, 768u);
  EXPECT_TRUE(ones.is_truncated);
  EXPECT_EQ(ones.point_position, 800);

  decimal zeros = parsed(std::string(768, '1') + std::string(32, '0'));
  EXPECT_EQ(zeros.digit_count, 768u);
  EXPECT_FALSE(zeros.is_truncated);
  EXPECT_EQ(zeros.point_position, 800);

  // Zeros on both sides of the point are trailing zeros too.
  decimal mixed = parsed(std::string(768, '1') + std::string(20, '0') + "." + std::string(20, '0'));
  EXPECT_EQ(mixed.digit_count, 768u);
  EXPECT_FALSE(mixed.is_truncated);
  // 768 ones and 20 zeros stand before the point; the 20 zeros after it do not move it.
  EXPECT_EQ(mixed.point_position, 788);
}

TEST(Decimal, BoundedParseStopsAtEnd) {
  // Every prefix of each text, each ending right before an inaccessible
  // page: the record is completed from what was read, nothing beyond.
  const std::string texts[] = {"-12.5e+17", "0.000", "12.", "1e", "-", ".5", "00012.34000E-2"};
  for (const std::string& text : texts) {
    for (size_t len = 0; len <= text.size(); len++) {
      const std::string prefix = text.substr(0, len);
      SCOPED_TRACE(prefix);
      tarnwick_test::guarded_buffer buf(prefix);
      const char* first = reinterpret_cast<const char*>(buf.data());
      const char* p = first;
      decimal d = parse_decimal(p, first + len);
      EXPECT_LE(p, first + len);
      // The same record as the unbounded reader on the prefix alone.
      decimal u = parsed(prefix);
      EXPECT_EQ(digits_of(d), digits_of(u));
      if (d.digit_count) {
        EXPECT_EQ(d.point_position, u.point_position);
      }
      EXPECT_EQ(bits_of(from_chars(first, first + len)),
                bits_of(from_chars(prefix.c_str())));
    }
  }
  tarnwick_test::guarded_buffer buf(std::string("12.5"));
  const char* first = reinterpret_cast<const char*>(buf.data());
  // Here the byte after the bound is readable and is a digit, so only the bound itself can make
  // the result 12.0 and not 12.5.
  EXPECT_EQ(from_chars(first, first + 3), 12.0);
  EXPECT_EQ(from_chars(first, first + 4), 12.5);
}

// A shift by n multiplies or divides by 2^n in decimal. 5 * 2 = 10 is stored as the digit 1 with
// point 2, because the trailing zero is trimmed, and 1 / 2 = 0.5 as the digit 5 with point 0.
TEST(Decimal, Shifts) {
  decimal five = record("5", 1);
  decimal_left_shift(five, 1);
  EXPECT_EQ(digits_of(five), "1");
  EXPECT_EQ(five.point_position, 2);

  decimal one = record("1", 1);
  decimal_right_shift(one, 1);
  EXPECT_EQ(digits_of(one), "5");
  EXPECT_EQ(one.point_position, 0);

  // 0.4 * 2 gains no digit; 0.625 * 16 = 10 gains two, 0.6 * 16 = 9.6 one.
  decimal four = record("4", 0);
  decimal_left_shift(four, 1);
  EXPECT_EQ(digits_of(four), "8");
  EXPECT_EQ(four.point_position, 0);
  decimal d625 = record("625", 0);
  decimal_left_shift(d625, 4);
  EXPECT_EQ(digits_of(d625), "1");
  EXPECT_EQ(d625.point_position, 2);
  decimal d6 = record("6", 0);
  decimal_left_shift(d6, 4);
  EXPECT_EQ(digits_of(d6), "96");
  EXPECT_EQ(d6.point_position, 1);

  // Right then left by the same amount is exact while no digit is lost.
  decimal big = record("123456789", 9);
  // 123456789 / 2^60 is about 1.07e-10 and ends at the 60th decimal place, which takes 51 digits,
  // far below the 768 limit.
  decimal_right_shift(big, 60);
  decimal_left_shift(big, 60);
  EXPECT_EQ(digits_of(big), "123456789");
  EXPECT_EQ(big.point_position, 9);

  decimal zero{};
  decimal_left_shift(zero, 10);
  decimal_right_shift(zero, 10);
  EXPECT_EQ(zero.digit_count, 0u);

  // Far below any double, the right shift clears the record.
  decimal tiny = record("1", -2040);
  // Dividing by 2^60, about 1.15e18, would move the point from -2040 to about -2059; the record
  // becomes an empty zero instead.
  decimal_right_shift(tiny, 60);
  EXPECT_EQ(tiny.digit_count, 0u);
  EXPECT_EQ(tiny.point_position, 0);
}

TEST(Decimal, Round) {
  struct case_t {
    std::string digits;
    int32_t point;
    bool truncated;
    uint64_t expected;
  };
  // Ties go to the even integer, so 2.5 gives 2 and 3.5 gives 4. A truncated record lies just
  // above its digits, so the same 2.5 then gives 3. Missing integer digits count as zeros: "12"
  // with point 5 is 12000. Point 18 is still exact, while point 19 gives UINT64_MAX.
  const case_t cases[] = {
      {"25", 1, false, 2},  {"25", 1, true, 3},   {"35", 1, false, 4},
      {"251", 1, false, 3}, {"249", 1, false, 2}, {"5", 0, false, 0},
      {"5", 0, true, 1},    {"6", 0, false, 1},   {"12", 5, false, 12000},
      {"1", -1, false, 0},  {"", 3, false, 0},    {"1", 19, false, UINT64_MAX},
      {"1", 18, false, 100000000000000000ull},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.digits + " point " + std::to_string(c.point));
    decimal d = record(c.digits, c.point, c.truncated);
    EXPECT_EQ(round(d), c.expected);
  }
}

// exponent_field is the biased field of the double: 2047 with a zero fraction is infinity, 0 with
// a zero fraction is zero, and 1.0 has the bias itself, 1023.
TEST(Decimal, ComputeFloatLimits) {
  decimal inf = parsed("1e999999");
  adjusted_mantissa am = compute_float<binary_format<double>>(inf);
  EXPECT_EQ(am.exponent_field, 2047);
  EXPECT_EQ(am.fraction_field, 0u);
  decimal zero = parsed("0.000");
  am = compute_float<binary_format<double>>(zero);
  EXPECT_EQ(am.exponent_field, 0);
  EXPECT_EQ(am.fraction_field, 0u);
  decimal one = parsed("1");
  am = compute_float<binary_format<double>>(one);
  EXPECT_EQ(am.exponent_field, 1023);
  EXPECT_EQ(am.fraction_field, 0u);
}

TEST(Decimal, FromCharsEdgeCases) {
  struct case_t {
    std::string text;
    uint64_t bits;
  };
  // Bits are compared so that the sign of a zero counts, also when a negative value underflows.
  // The largest double and 2^1024 have their midpoint near 1.79769313486231581e308, so the text
  // ending in 58 still rounds down to the largest double and the one ending in 59 becomes
  // infinity.
  const case_t cases[] = {
      {"0.1", 0x3FB999999999999Aull},
      {"1e400", 0x7FF0000000000000ull},
      {"-1e400", 0xFFF0000000000000ull},
      {"1e-400", 0},
      {"-1e-400", 0x8000000000000000ull},
      {"-0", 0x8000000000000000ull},
      {"5e-324", 1},
      {"2.4703282292062327e-324", 0},  // below half the smallest subnormal
      {"2.4703282292062328e-324", 1},  // above it
      {"1.7976931348623157e308", 0x7FEFFFFFFFFFFFFFull},
      {"1.7976931348623158e308", 0x7FEFFFFFFFFFFFFFull},
      {"1.7976931348623159e308", 0x7FF0000000000000ull},
      {"2.2250738585072014e-308", 0x0010000000000000ull},
      {"2.2250738585072011e-308", 0x000FFFFFFFFFFFFFull},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(bits_of(from_chars(c.text.c_str())), c.bits);
  }
  const std::string thirty = "123456789012345678901234567890";
  EXPECT_EQ(from_chars(thirty.c_str()), std::strtod(thirty.c_str(), nullptr));
  EXPECT_TRUE(is_integer('0'));
  EXPECT_TRUE(is_integer('9'));
  // '/' and ':' are the ASCII neighbours of '0' and '9', so a range check that is off by one fails
  // here.
  EXPECT_FALSE(is_integer('/'));
  EXPECT_FALSE(is_integer(':'));
  EXPECT_FALSE(is_integer('.'));
}

// Long digit strings whose exponent brings them back into range, both
// forms of from_chars, against the oracle.
TEST(Decimal, FromCharsLongDigitStringsWithBalancingExponent) {
  // The exponents cancel the length: the first text is about 1.1e9, the second exactly 2.5, and
  // the third so close to -1 that it rounds to it. This works only if the point counts all digits
  // and leading zeros, not just the stored ones.
  for (const size_t n : {size_t{65536}, size_t{655369}, size_t{655370}, size_t{3} << 20}) {
    for (const std::string& t :
         {std::string(n, '1') + "e-" + std::to_string(n - 10),
          "0." + std::string(n, '0') + "25e" + std::to_string(n + 1),
          "-" + std::string(n, '9') + "." + std::string(n, '9') + "e-" + std::to_string(n)}) {
      SCOPED_TRACE(std::to_string(n) + " digits");
      const uint64_t want = bits_of(std::strtod(t.c_str(), nullptr));
      EXPECT_EQ(bits_of(from_chars(t.c_str())), want);
      EXPECT_EQ(bits_of(from_chars(t.c_str(), t.c_str() + t.size())), want);
    }
  }
}

TEST(Decimal, FromCharsHalfwayWithManyDigits) {
  // 2^53 + 1 is halfway between 2^53 and 2^53 + 2: ties go to the even 2^53,
  // and any non-zero digit after the tie, however far, rounds up, including
  // one that only shows as truncation past the 768th digit.
  const std::string tie = "9007199254740993";
  EXPECT_EQ(from_chars((tie + ".0").c_str()), 9007199254740992.0);
  // The tie's 16 digits, 40 zeros and the 1 make 57 digits, so the record holds the deciding digit
  // itself.
  EXPECT_EQ(from_chars((tie + "." + std::string(40, '0') + "1").c_str()), 9007199254740994.0);
  // With 917 digits the final 1 is not stored, and only is_truncated can push the result above the
  // tie.
  EXPECT_EQ(from_chars((tie + "." + std::string(900, '0') + "1").c_str()), 9007199254740994.0);
  // The same zeros without the 1 must not count as truncation, or this tie would round up to
  // 9007199254740994.
  EXPECT_EQ(from_chars((tie + "." + std::string(900, '0')).c_str()), 9007199254740992.0);
  // 2^53 + 3 is halfway too; the even neighbour is above.
  EXPECT_EQ(from_chars("9007199254740995.000000000000000000000000"), 9007199254740996.0);
}

// Runs each corpus text through both forms of from_chars and compares bits with strtod, so that a
// wrong zero sign also shows.
TEST(Decimal, FromCharsMatchesStrtod) {
  for (const number_test::corpus_part& part : number_test::corpus()) {
    int failures = 0;
    for (const std::string& t : part.texts) {
      const uint64_t want = bits_of(std::strtod(t.c_str(), nullptr));
      const uint64_t got = bits_of(from_chars(t.c_str()));
      const uint64_t got_bounded = bits_of(from_chars(t.c_str(), t.c_str() + t.size()));
      if (got != want || got_bounded != want) {
        ADD_FAILURE() << part.family->name << " seed " << std::hex << part.seed << ": " << t
                      << " gives " << got << " / " << got_bounded << ", want " << want;
        // Stops after ten failures in a part to keep the output readable; the break leaves only
        // the loop over its texts, and the next part still runs.
        if (++failures == 10) break;
      }
    }
  }
}

}  // namespace
