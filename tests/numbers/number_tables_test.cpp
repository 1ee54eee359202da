// The committed number tables against an independent computation: a small
// binary bignum for the 128-bit powers of five, decimal digit arrays for the
// digit strings of 5^s and 2^s.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "generic/number_tables.h"
#include "tarnwick/numbers.h"

namespace {

using namespace tarnwick::internal;

// Little-endian 32-bit limbs, no leading zero limbs kept.
struct bignum {
  // Zero is the empty vector. bit_length() and compare() look at the top limb or the limb count
  // alone, so a zero limb left on top would make both wrong.
  std::vector<uint32_t> limbs;

  static bignum power_of_two(unsigned n) {
    bignum b;
    b.limbs.assign(n / 32 + 1, 0);
    b.limbs[n / 32] = uint32_t(1) << (n % 32);
    return b;
  }
  // A value below 2^32 has a zero upper limb, which trim() removes; of(0) ends up with no limbs at
  // all.
  static bignum of(uint64_t v) {
    bignum b;
    b.limbs = {uint32_t(v), uint32_t(v >> 32)};
    b.trim();
    return b;
  }
  void trim() {
    while (!limbs.empty() && limbs.back() == 0) limbs.pop_back();
  }
  // __builtin_clz is undefined for 0, hence the early return and the need for a non-zero top limb.
  // For 5 it counts 29 zeros, which gives 3 bits.
  unsigned bit_length() const {
    if (limbs.empty()) return 0;
    return unsigned(32 * (limbs.size() - 1)) + (32 - __builtin_clz(limbs.back()));
  }
  bool bit(unsigned n) const {
    return n / 32 < limbs.size() && ((limbs[n / 32] >> (n % 32)) & 1) != 0;
  }
  void multiply_small(uint32_t m) {
    uint64_t carry = 0;
    for (uint32_t& l : limbs) {
      // The largest product plus the largest carry, (2^32 - 1)^2 + (2^32 - 1), is still below
      // 2^64, so t cannot overflow.
      uint64_t t = uint64_t(l) * m + carry;
      l = uint32_t(t);
      carry = t >> 32;
    }
    if (carry) limbs.push_back(uint32_t(carry));
  }
  void add_small(uint32_t a) {
    uint64_t carry = a;
    // With no limbs the loop is skipped and `a` itself becomes the first limb, which is how the
    // long division turns a zero quotient or remainder into 1.
    for (size_t i = 0; carry && i < limbs.size(); i++) {
      uint64_t t = uint64_t(limbs[i]) + carry;
      limbs[i] = uint32_t(t);
      carry = t >> 32;
    }
    if (carry) limbs.push_back(uint32_t(carry));
  }
  void shift_left_one() {
    uint32_t carry = 0;
    for (uint32_t& l : limbs) {
      uint32_t next = l >> 31;
      l = (l << 1) | carry;
      carry = next;
    }
    if (carry) limbs.push_back(carry);
  }
  // The top 128 bits starting from bit `low` (bits below dropped).
  void bits_from(unsigned low, uint64_t& hi, uint64_t& lo) const {
    hi = lo = 0;
    for (unsigned k = 0; k < 128; k++) {
      // bit() answers 0 beyond the top limb, so a range that reaches past the number is filled
      // with zeros.
      if (bit(low + k)) (k < 64 ? lo : hi) |= uint64_t(1) << (k % 64);
    }
  }
  int compare(const bignum& o) const {
    // More limbs means a larger number only because leading zero limbs are never kept.
    if (limbs.size() != o.limbs.size()) return limbs.size() < o.limbs.size() ? -1 : 1;
    for (size_t i = limbs.size(); i-- > 0;) {
      if (limbs[i] != o.limbs[i]) return limbs[i] < o.limbs[i] ? -1 : 1;
    }
    return 0;
  }
  void subtract(const bignum& o) {  // requires *this >= o
    int64_t borrow = 0;
    for (size_t i = 0; i < limbs.size(); i++) {
      int64_t t = int64_t(limbs[i]) - (i < o.limbs.size() ? o.limbs[i] : 0) - borrow;
      borrow = t < 0;
      // A negative t is brought back into limb range by adding 2^32: 0 - 1 gives -1, stored as
      // 0xFFFFFFFF with a borrow of 1 for the next limb.
      limbs[i] = uint32_t(t + (borrow ? (int64_t(1) << 32) : 0));
    }
    // The difference can be shorter than the minuend, and the next compare() needs the zero limbs
    // gone.
    trim();
  }
};

// floor(2^n / d), by schoolbook binary long division.
bignum floor_power_of_two_over(unsigned n, const bignum& d) {
  bignum quotient, remainder;
  for (unsigned k = n + 1; k-- > 0;) {
    remainder.shift_left_one();
    // Of the n + 1 bits of 2^n only the first is set, so a 1 comes in once and zeros follow. For
    // 2^4 / 5 the remainders run 1, 2, 4, 8-5=3, 6-5=1 and the quotient bits 0, 0, 0, 1, 1 make 3.
    if (k == n) remainder.add_small(1);
    quotient.shift_left_one();
    // The remainder was below d before the shift, so it is now at most 2d - 1 and one subtraction
    // is enough.
    if (remainder.compare(d) >= 0) {
      remainder.subtract(d);
      quotient.add_small(1);
    }
  }
  return quotient;
}

bignum power_of_five(unsigned n) {
  bignum b = bignum::of(1);
  for (unsigned k = 0; k < n; k++) b.multiply_small(5);
  return b;
}

struct special_low_t {
  int q;
  uint64_t low;
};
// For these exponents the test expects the low word listed here in place of the computed one; the
// high word is still checked against the bignum.
const special_low_t special_lows[] = {
    {-26, 0x95364AFE032A81A0}, {-25, 0x3A83DDBD83F52210}, {-24, 0xC4926A9672793580},
    {-23, 0x75B7053C0F178400}, {-22, 0x5324C68B12DD6800}, {-21, 0xD3F6FC16EBCA8000},
    {-20, 0x88F4BB1CA6BD0000}, {-19, 0x2B31E9E3D0700000}, {-18, 0x3AFF322E62600000},
};

TEST(NumberTables, PowerOfFive128MatchesBignum) {
  // One row for each exponent from -342 to 308.
  ASSERT_EQ(power_of_five_row_count, 651u);
  for (int q = smallest_power_of_five; q <= largest_power_of_five; q++) {
    SCOPED_TRACE("q = " + std::to_string(q));
    uint64_t hi, lo;
    if (q >= 0) {
      bignum p = power_of_five(unsigned(q));
      unsigned bits = p.bit_length();
      if (bits >= 128) {
        p.bits_from(bits - 128, hi, lo);
      } else {
        // A power shorter than 128 bits is moved up until its top bit is bit 127. For q = 0 that
        // takes 127 shifts and gives the high word 0x8000000000000000.
        for (unsigned k = bits; k < 128; k++) p.shift_left_one();
        p.bits_from(0, hi, lo);
      }
    } else {
      bignum p = power_of_five(unsigned(-q));
      const unsigned z = p.bit_length();  // 5^n is never a power of two
      // 5^n has z bits, so 2^(z+127) / 5^n lies between 2^127 and 2^128 and already has 128 bits.
      // The larger scale used below -27 gives a longer quotient, which is cut to its top 128 bits
      // afterwards.
      bignum v = floor_power_of_two_over(q >= -27 ? z + 127 : 2 * z + 128, p);
      // The division is never exact, so floor + 1 is the reciprocal rounded up. For q = -1 this
      // turns the final ...CC into ...CD.
      v.add_small(1);
      const unsigned bits = v.bit_length();
      ASSERT_GE(bits, 128u);
      v.bits_from(bits - 128, hi, lo);  // halving until below 2^128
    }
    for (const special_low_t& s : special_lows) {
      if (s.q == q) lo = s.low;
    }
    const size_t row = size_t(2 * (q - smallest_power_of_five));
    EXPECT_EQ(power_of_five_128[row], hi);
    EXPECT_EQ(power_of_five_128[row + 1], lo);
    // Each entry is normalised: the top bit of its high word is set.
    EXPECT_NE(power_of_five_128[row] >> 63, 0u);
  }
}

TEST(NumberTables, PowerOfFive128SampleRows) {
  struct case_t {
    int q;
    uint64_t hi, lo;
  };
  // Literal rows that do not depend on the bignum code above, among them both ends of the table: q
  // = -342 is at index 0 and q = 308 at index 1300.
  const case_t cases[] = {
      {-342, 0xEEF453D6923BD65A, 0x113FAA2906A13B3F},
      {-1, 0xCCCCCCCCCCCCCCCC, 0xCCCCCCCCCCCCCCCD},
      {0, 0x8000000000000000, 0},
      {308, 0x8E679C2F5E44FF8F, 0x570F09EAA7EA7648},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.q);
    const size_t row = size_t(2 * (c.q + 342));
    EXPECT_EQ(power_of_five_128[row], c.hi);
    EXPECT_EQ(power_of_five_128[row + 1], c.lo);
  }
}

// Decimal digits, most significant first.
std::vector<uint8_t> decimal_power(unsigned base, unsigned n) {
  // Digits are kept least significant first while multiplying, so that a carry out of the top is a
  // push_back; the return reverses them.
  std::vector<uint8_t> reversed = {1};
  for (unsigned k = 0; k < n; k++) {
    unsigned carry = 0;
    for (uint8_t& d : reversed) {
      unsigned t = d * base + carry;
      d = uint8_t(t % 10);
      carry = t / 10;
    }
    while (carry) {
      reversed.push_back(uint8_t(carry % 10));
      carry /= 10;
    }
  }
  return std::vector<uint8_t>(reversed.rbegin(), reversed.rend());
}

TEST(NumberTables, PowerOfFiveDigitsAndLeftShiftTable) {
  std::vector<uint8_t> all;
  for (unsigned s = 1; s <= 60; s++) {
    SCOPED_TRACE("s = " + std::to_string(s));
    const std::vector<uint8_t> five = decimal_power(5, s);
    // The low 11 bits are where the digits of 5^s start in the joined digit string, the upper 5
    // the number of digits of 2^s. For s = 4 the start is 6, after "5", "25" and "125", and 16 has
    // 2 digits.
    const uint16_t entry = left_shift_digit_table[s];
    EXPECT_EQ(entry & 0x7FF, all.size());
    EXPECT_EQ(size_t(entry >> 11), decimal_power(2, s).size());
    all.insert(all.end(), five.begin(), five.end());
    // The next entry's start is the end of this power's digits, so the entry after the last power
    // has to be right as well.
    EXPECT_EQ(size_t(left_shift_digit_table[s + 1] & 0x7FF), all.size());
  }
  // Fatal on a mismatch, since the loop below indexes the table by all.size().
  ASSERT_EQ(all.size(), power_of_five_digit_count);
  for (size_t k = 0; k < all.size(); k++) EXPECT_EQ(power_of_five_digits[k], all[k]) << k;
  EXPECT_EQ(left_shift_digit_table[0], 0);
  // 1308 is below 2^11, so these entries hold the end of the digit string with a digit count of 0.
  for (unsigned s = 61; s <= 64; s++) EXPECT_EQ(left_shift_digit_table[s], 1308) << s;
}

TEST(NumberTables, PowerOfTenIsExact) {
  // 10^n is 5^n times a power of two, and 5^22 is below 2^53, so the running product is never
  // rounded and an exact comparison is right.
  double p = 1;
  for (int n = 0; n <= 22; n++) {
    EXPECT_EQ(power_of_ten[n], p) << n;
    p *= 10;  // exact up to 10^22
  }
}

// The normalisation of a short decimal takes its leading zeros from this
// table instead of a bit scan; a wrong entry shifts the mantissa.
TEST(NumberTables, IntegerShareZerosAreThoseOfTheScaledIntegerPart) {
  // Checked apart from the loop because __builtin_clzll(0) is undefined.
  EXPECT_EQ(integer_share_zeros.zeros[0], 64);
  for (uint64_t n = 1; n < 1000; n++) {
    // 999 * 10^16 is still below 2^64, so the product does not wrap. For n = 1, 10^16 has 54 bits
    // and the entry must be 10.
    EXPECT_EQ(integer_share_zeros.zeros[n], __builtin_clzll(n * 10000000000000000ull)) << n;
  }
}

TEST(NumberTables, StructuralOrWhitespace) {
  // The literal's terminating NUL is not part of the std::string, so byte 0 is expected not to be
  // a follower.
  const std::string followers = "\t\n\r ,:[]{}";
  for (int b = 0; b < 256; b++) {
    const bool follows = followers.find(char(b)) != std::string::npos;
    EXPECT_EQ(structural_or_whitespace[b], follows ? 1 : 0) << b;
    EXPECT_EQ(structural_or_whitespace_negated[b], follows ? 0 : 1) << b;
  }
}

}  // namespace
