// The scale of the shortest conversion, recomputed with exact integers: the
// 126-bit and 128-bit powers of ten (read from the number parser's table or a patch)
// and the logarithm steps that pick them, for every exponent a double has.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "generic/shortest_powers.h"

namespace {

namespace sh = tarnwick::internal::shortest;

// Unsigned big integer, little-endian 32-bit limbs, no leading zero limbs.
struct big {
  std::vector<uint32_t> limbs;

  static big one() { return big{{1}}; }
  big& times(uint32_t m) {
    uint64_t carry = 0;
    for (uint32_t& limb : limbs) {
      const uint64_t t = static_cast<uint64_t>(limb) * m + carry;
      limb = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
    if (carry) limbs.push_back(static_cast<uint32_t>(carry));
    return *this;
  }
  big& shift_left(int n) {
    for (; n >= 32; n -= 32) limbs.insert(limbs.begin(), 0u);
    if (n > 0) times(uint32_t{1} << n);
    return *this;
  }
  int bit_length() const {
    return limbs.empty() ? 0 : static_cast<int>(32 * (limbs.size() - 1)) + 32 - __builtin_clz(limbs.back());
  }
  bool bit(int i) const {
    const size_t l = static_cast<size_t>(i) / 32;
    return l < limbs.size() && ((limbs[l] >> (i % 32)) & 1u);
  }
  friend int compare(const big& a, const big& b) {
    if (a.limbs.size() != b.limbs.size()) return a.limbs.size() < b.limbs.size() ? -1 : 1;
    for (size_t i = a.limbs.size(); i-- > 0;) {
      if (a.limbs[i] != b.limbs[i]) return a.limbs[i] < b.limbs[i] ? -1 : 1;
    }
    return 0;
  }
};

big power(uint32_t base, int n) {
  big b = big::one();
  for (int i = 0; i < n; ++i) b.times(base);
  return b;
}

// The sign of a * 2^p - b * 10^r, for any signs of p and r.
int compare_scaled(uint32_t a, int p, uint32_t b, int r) {
  big left = power(10, r < 0 ? -r : 0).times(a).shift_left(p > 0 ? p : 0);
  big right = power(10, r > 0 ? r : 0).times(b).shift_left(p < 0 ? -p : 0);
  return compare(left, right);
}

// floor(num / den) by binary long division, as a big integer.
big divide(const big& num, const big& den) {
  big quotient{std::vector<uint32_t>((num.limbs.size()), 0u)};
  big rest;
  for (int i = num.bit_length() - 1; i >= 0; --i) {
    rest.shift_left(1);
    if (num.bit(i)) {
      if (rest.limbs.empty()) rest.limbs.push_back(0);
      rest.limbs[0] |= 1u;
    }
    if (compare(rest, den) >= 0) {
      // rest -= den
      int64_t borrow = 0;
      for (size_t j = 0; j < rest.limbs.size(); ++j) {
        const int64_t t = static_cast<int64_t>(rest.limbs[j]) - borrow -
                          (j < den.limbs.size() ? den.limbs[j] : 0);
        borrow = t < 0 ? 1 : 0;
        rest.limbs[j] = static_cast<uint32_t>(t + (borrow << 32));
      }
      while (!rest.limbs.empty() && rest.limbs.back() == 0) rest.limbs.pop_back();
      quotient.limbs[static_cast<size_t>(i) / 32] |= 1u << (i % 32);
    }
  }
  while (!quotient.limbs.empty() && quotient.limbs.back() == 0) quotient.limbs.pop_back();
  return quotient;
}

TEST(ShortestPowers, LogarithmStepsAreExact) {
  // Every binary exponent of a double (q = -1074 .. 971), and a margin.
  for (int q = -1100; q <= 1000; ++q) {
    SCOPED_TRACE("q = " + std::to_string(q));
    // 10^k <= 2^q < 10^(k+1).
    const int k = sh::floor_log10_pow2(q);
    ASSERT_GE(compare_scaled(1, q, 1, k), 0);
    ASSERT_LT(compare_scaled(1, q, 1, k + 1), 0);
    // 10^k3 <= 3/4 * 2^q = 3 * 2^(q-2) < 10^(k3+1).
    const int k3 = sh::floor_log10_three_quarters_pow2(q);
    ASSERT_GE(compare_scaled(3, q - 2, 1, k3), 0);
    ASSERT_LT(compare_scaled(3, q - 2, 1, k3 + 1), 0);
  }
  for (int j = -400; j <= 400; ++j) {
    SCOPED_TRACE("j = " + std::to_string(j));
    // 2^e <= 10^j < 2^(e+1).
    const int e = sh::floor_log2_pow10(j);
    ASSERT_LE(compare_scaled(1, e, 1, j), 0);
    ASSERT_GT(compare_scaled(1, e + 1, 1, j), 0);
  }
}

TEST(ShortestPowers, EveryPowerIsTheRoundedDownValuePlusOne) {
  for (int j = sh::first_power_126; j <= sh::last_power_126; ++j) {
    SCOPED_TRACE("j = " + std::to_string(j));
    const int e = sh::floor_log2_pow10(j);
    // floor(10^j * 2^(125 - e)) + 1.
    big exact;
    if (j >= 0) {
      exact = power(10, j);
      if (125 - e >= 0) {
        exact.shift_left(125 - e);
      } else {
        exact = divide(exact, big::one().shift_left(e - 125));
      }
    } else {
      exact = divide(big::one().shift_left(125 - e), power(10, -j));
    }
    ASSERT_EQ(exact.bit_length(), 126);
    const sh::power_126 g = sh::power_of_ten_126(j);
    uint64_t high = 0, low = 0;
    for (int i = 125; i >= 64; --i) high = (high << 1) | (exact.bit(i) ? 1u : 0u);
    for (int i = 63; i >= 0; --i) low = (low << 1) | (exact.bit(i) ? 1u : 0u);
    low += 1;
    if (low == 0) ++high;
    EXPECT_EQ(g.high, high);
    EXPECT_EQ(g.low, low);
  }
}

TEST(ShortestPowers, EveryWidePowerIsTheRoundedUpValue) {
  for (int j = sh::first_power_128; j <= sh::last_power_128; ++j) {
    SCOPED_TRACE("j = " + std::to_string(j));
    const int e = sh::floor_log2_pow10(j);
    // ceil(10^j * 2^(127 - e)): the floor, plus one unless it is exact.
    big floor_value;
    bool exact = false;
    if (j >= 0) {
      const big ten_j = power(10, j);
      if (127 - e >= 0) {
        floor_value = ten_j;
        floor_value.shift_left(127 - e);
        exact = true;
      } else {
        floor_value = divide(ten_j, big::one().shift_left(e - 127));
        big back = floor_value;
        back.shift_left(e - 127);
        exact = compare(back, ten_j) == 0;
      }
    } else {
      floor_value = divide(big::one().shift_left(127 - e), power(10, -j));
    }
    ASSERT_EQ(floor_value.bit_length(), 128);
    EXPECT_EQ(exact, 0 <= j && j <= 55);
    uint64_t high = 0, low = 0;
    for (int i = 127; i >= 64; --i) high = (high << 1) | (floor_value.bit(i) ? 1u : 0u);
    for (int i = 63; i >= 0; --i) low = (low << 1) | (floor_value.bit(i) ? 1u : 0u);
    if (!exact && ++low == 0) ++high;
    const sh::power_128 g = sh::power_of_ten_128(j);
    EXPECT_EQ(g.high, high);
    EXPECT_EQ(g.low, low);
    // The full table holds the same row.
    const sh::power_128 t = sh::power_128_table[j - sh::first_power_128];
    EXPECT_EQ(t.high, high);
    EXPECT_EQ(t.low, low);
  }
}

}  // namespace
