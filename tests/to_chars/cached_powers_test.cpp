// The cached powers of ten behind to_chars, recomputed here with exact
// integer arithmetic (a small unsigned big integer), and the choice of record
// for every binary exponent a double can lead to.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tarnwick/to_chars.h"

namespace {

using tarnwick::internal::dtoa_impl::cached_power;
using tarnwick::internal::dtoa_impl::get_cached_power_for_binary_exponent;

// ---- A minimal unsigned big integer: little-endian 32-bit limbs ----

struct big {
  std::vector<uint32_t> limbs;  // no leading zero limbs; empty means 0

  static big from(uint64_t v) {
    big b;
    while (v) {
      b.limbs.push_back(static_cast<uint32_t>(v));
      v >>= 32;
    }
    return b;
  }
  void trim() {
    while (!limbs.empty() && limbs.back() == 0) limbs.pop_back();
  }
  void multiply_small(uint32_t m) {
    uint64_t carry = 0;
    for (uint32_t& limb : limbs) {
      const uint64_t t = static_cast<uint64_t>(limb) * m + carry;
      limb = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
    if (carry) limbs.push_back(static_cast<uint32_t>(carry));
  }
  int bit_length() const {
    if (limbs.empty()) return 0;
    return static_cast<int>(32 * (limbs.size() - 1)) + (32 - __builtin_clz(limbs.back()));
  }
  bool bit(int i) const {
    const size_t limb = static_cast<size_t>(i) / 32;
    return limb < limbs.size() && ((limbs[limb] >> (i % 32)) & 1u);
  }
  void shift_left_one_and_add(bool low_bit) {
    uint32_t carry = low_bit ? 1u : 0u;
    for (uint32_t& limb : limbs) {
      const uint32_t next = limb >> 31;
      limb = (limb << 1) | carry;
      carry = next;
    }
    if (carry) limbs.push_back(carry);
  }
  friend int compare(const big& a, const big& b) {
    if (a.limbs.size() != b.limbs.size()) return a.limbs.size() < b.limbs.size() ? -1 : 1;
    for (size_t i = a.limbs.size(); i-- > 0;) {
      if (a.limbs[i] != b.limbs[i]) return a.limbs[i] < b.limbs[i] ? -1 : 1;
    }
    return 0;
  }
  // a -= b, requires a >= b.
  void subtract(const big& b) {
    int64_t borrow = 0;
    for (size_t i = 0; i < limbs.size(); ++i) {
      int64_t t = static_cast<int64_t>(limbs[i]) - borrow - (i < b.limbs.size() ? b.limbs[i] : 0);
      borrow = t < 0 ? 1 : 0;
      limbs[i] = static_cast<uint32_t>(t + (borrow << 32));
    }
    trim();
  }
};

big power_of_ten(int q) {
  big b = big::from(1);
  for (int i = 0; i < q; ++i) b.multiply_small(10);
  return b;
}

struct derived_t {
  uint64_t significand;
  int binary_exponent;
  bool tie;  // the discarded part was exactly one half
};

// 10^q for q >= 0: the top 64 bits of the integer, rounded to nearest on the
// bits below them.
derived_t derive_non_negative(int q) {
  const big n = power_of_ten(q);
  const int length = n.bit_length();
  if (length <= 64) {
    uint64_t v = 0;
    for (int i = length - 1; i >= 0; --i) v = (v << 1) | (n.bit(i) ? 1u : 0u);
    return {v << (64 - length), length - 64, false};
  }
  const int dropped = length - 64;
  uint64_t top = 0;
  for (int i = length - 1; i >= dropped; --i) top = (top << 1) | (n.bit(i) ? 1u : 0u);
  const bool half = n.bit(dropped - 1);
  bool below_half_nonzero = false;
  for (int i = dropped - 2; i >= 0 && !below_half_nonzero; --i) below_half_nonzero = n.bit(i);
  // A carry out of bit 63 would need a renormalisation; it never happens
  // (checked by the caller through the bit-63 test).
  return {top + (half ? 1u : 0u), dropped, half && !below_half_nonzero};
}

// 10^-p for p > 0: the quotient 2^t / 10^p with t chosen so that it has 64
// bits, by binary long division, rounded on the remainder.
derived_t derive_negative(int p) {
  const big d = power_of_ten(p);
  const int length = d.bit_length();
  // 2^t / d lies in [2^(t - length), 2^(t - length + 1)); try t = length + 63
  // first, then one more bit.
  for (int t = length + 63; t <= length + 64; ++t) {
    big remainder;
    unsigned __int128 quotient = 0;
    for (int i = t; i >= 0; --i) {
      remainder.shift_left_one_and_add(i == t);  // numerator 2^t: one 1 bit
      quotient <<= 1;
      if (compare(remainder, d) >= 0) {
        remainder.subtract(d);
        quotient |= 1;
      }
    }
    if (quotient >> 63 != 1) continue;  // 65 bits or 63 bits: wrong t
    big twice = remainder;
    twice.shift_left_one_and_add(false);
    const int c = compare(twice, d);
    const uint64_t significand = static_cast<uint64_t>(quotient) + (c >= 0 ? 1u : 0u);
    return {significand, -t, c == 0};
  }
  ADD_FAILURE() << "no 64-bit quotient for 10^-" << p;
  return {0, 0, false};
}

derived_t derive(int q) { return q >= 0 ? derive_non_negative(q) : derive_negative(-q); }

// The 79 records by the rule, derived once: record i is 10^(-300 + 8i).
const std::vector<derived_t>& derived_table() {
  static const std::vector<derived_t> table = [] {
    std::vector<derived_t> t;
    for (int i = 0; i < 79; ++i) t.push_back(derive(-300 + 8 * i));
    return t;
  }();
  return table;
}

// The record the library hands out for 10^q, found through a binary exponent
// that selects it: the lookup is the only way into the table.
TEST(CachedPowers, EveryRecordMatchesExactArithmetic) {
  // Reach every record: sweep binary exponents widely and collect records by
  // decimal exponent.
  std::vector<cached_power> by_index(79, cached_power{0, 0, 0});
  std::vector<bool> seen(79, false);
  for (int e = -1137; e <= 960; ++e) {
    const cached_power c = get_cached_power_for_binary_exponent(e);
    ASSERT_EQ((c.decimal_exponent + 300) % 8, 0) << "e=" << e;
    const int index = (c.decimal_exponent + 300) / 8;
    ASSERT_GE(index, 0);
    ASSERT_LE(index, 78);
    by_index[static_cast<size_t>(index)] = c;
    seen[static_cast<size_t>(index)] = true;
  }
  for (int i = 0; i < 79; ++i) {
    const int q = -300 + 8 * i;
    SCOPED_TRACE("10^" + std::to_string(q));
    ASSERT_TRUE(seen[static_cast<size_t>(i)]) << "no binary exponent selects this record";
    const derived_t expected = derived_table()[static_cast<size_t>(i)];
    EXPECT_FALSE(expected.tie);
    EXPECT_EQ(expected.significand >> 63, 1u);
    EXPECT_EQ(by_index[static_cast<size_t>(i)].significand, expected.significand);
    EXPECT_EQ(by_index[static_cast<size_t>(i)].binary_exponent, expected.binary_exponent);
    EXPECT_EQ(by_index[static_cast<size_t>(i)].decimal_exponent, q);
  }
}

// The derivation itself against records known by heart: the two ends of the
// table and the exact power 10^4 = 0x9c40 * 2^48.
TEST(CachedPowers, DerivationReproducesKnownRecords) {
  struct case_t {
    int q;
    uint64_t significand;
    int binary_exponent;
  };
  const case_t cases[] = {
      {-300, 0xab70fe17c79ac6caull, -1060},
      {4, 0x9c40000000000000ull, -50},
      {324, 0x9e19db92b4e31ba9ull, 1013},
      {0, 0x8000000000000000ull, -63},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE("10^" + std::to_string(c.q));
    const derived_t d = derive(c.q);
    EXPECT_EQ(d.significand, c.significand);
    EXPECT_EQ(d.binary_exponent, c.binary_exponent);
  }
}

// For every binary exponent of a normalised upper boundary (subnormals from
// 2^-1137, normals up to the largest double), the chosen power brings the
// product's exponent into the window the digit loop needs, and 10^k is the
// smallest table power doing so.
TEST(CachedPowers, SelectionKeepsProductExponentInWindow) {
  int lowest = 0, highest = -1000;
  for (int e = -1137; e <= 960; ++e) {
    SCOPED_TRACE("e=" + std::to_string(e));
    const cached_power c = get_cached_power_for_binary_exponent(e);
    const int product_exponent = e + c.binary_exponent + 64;
    EXPECT_GE(product_exponent, -60);
    EXPECT_LE(product_exponent, -34);
    lowest = std::min(lowest, product_exponent);
    highest = std::max(highest, product_exponent);
    // The previous record (8 decimal orders lower) would fall below -60.
    if (c.decimal_exponent > -300) {
      const derived_t previous =
          derived_table()[static_cast<size_t>((c.decimal_exponent - 8 + 300) / 8)];
      EXPECT_LT(e + previous.binary_exponent + 64, -60);
    }
  }
  std::printf("product exponents over all doubles: %d .. %d\n", lowest, highest);
}

}  // namespace
