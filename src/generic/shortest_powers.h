#ifndef TARNWICK_GENERIC_SHORTEST_POWERS_H
#define TARNWICK_GENERIC_SHORTEST_POWERS_H

// The powers of ten and the logarithm steps of the shortest double-to-text
// conversion (to_chars.cpp). The powers are those of the number parser's
// 128-bit table, read at a scale of their own; a short patch table holds the
// rows that table lacks or keeps rounded another way.

#include <cstdint>

#include "tarnwick/numbers.h"

namespace tarnwick {
namespace internal {
namespace shortest {

// floor(log10(2^q)), exact for |q| <= 2000 (tests check every q a double has).
inline int floor_log10_pow2(int q) noexcept { return (q * 1262611) >> 22; }

// floor(log10(3/4 * 2^q)): the scale of the narrower interval below a power
// of two. Exact for the q of every such double.
inline int floor_log10_three_quarters_pow2(int q) noexcept { return (q * 1262611 - 524031) >> 22; }

// floor(log2(10^j)), exact for |j| <= 400.
inline int floor_log2_pow10(int j) noexcept { return (j * 1741647) >> 19; }

// g(j) = floor(10^j * 2^(125 - floor(log2(10^j)))) + 1, a 126-bit integer
// (bit 125 set): 10^j a little above its true value, for j = -292 .. 324.
struct power_126 {
  uint64_t high;  // bits 64 .. 125
  uint64_t low;   // bits 0 .. 63
};

constexpr int first_power_126 = -292;
constexpr int last_power_126 = 324;

// The rows j = -26 .. -1 and 309 .. 324 in that order. Printed by
// tools/gen_shortest_powers.py.
extern const power_126 power_126_patch[42];

// Row j of power_of_five_128 is 5^j with bit 127 set, rounded down (outside
// the patched runs), and 10^j * 2^(125 - floor(log2 10^j)) is exactly a
// quarter of that row's exact value: g(j) is the row shifted right by two,
// plus one.
inline power_126 power_of_ten_126(int j) noexcept {
  if (static_cast<unsigned>(j + 26) < 26u) return power_126_patch[j + 26];
  if (j > largest_power_of_five) return power_126_patch[j - largest_power_of_five - 1 + 26];
  const uint64_t* row = power_of_five_128 + 2 * (j - smallest_power_of_five);
  const uint64_t low = ((row[0] << 62) | (row[1] >> 2)) + 1;
  return power_126{(row[0] >> 2) + (low == 0 ? 1 : 0), low};
}

// G(j) = ceil(10^j * 2^(127 - floor(log2(10^j)))), a 128-bit integer (bit
// 127 set): 10^j rounded up, exact where it fits (j = 0 .. 55), for j = -290
// .. 326. The one-product digit search scales by these.
struct power_128 {
  uint64_t high;  // bits 64 .. 127
  uint64_t low;   // bits 0 .. 63
};

constexpr int first_power_128 = -290;
constexpr int last_power_128 = 326;

// Every G(j), row j - first_power_128 (printed by
// tools/gen_shortest_powers.py --full): one load, no range checks.
extern const power_128 power_128_table[617];

// Row j of power_of_five_128 is 5^j with bit 127 set, rounded down outside
// j = -27 .. -1 (where the parser keeps some rows rounded otherwise) and the
// parser's range, and 10^j at that scale has the same bits: G(j) is the
// row where 5^j is exact and the row plus one elsewhere; the two runs where
// that does not hold come from the full table.
inline power_128 power_of_ten_128(int j) noexcept {
  if (static_cast<unsigned>(j + 27) < 27u || j > largest_power_of_five) {
    return power_128_table[j - first_power_128];
  }
  const uint64_t* row = power_of_five_128 + 2 * (j - smallest_power_of_five);
  const uint64_t inexact = static_cast<unsigned>(j) > 55u ? 1 : 0;  // j < 0 wraps to a large value
  const uint64_t low = row[1] + inexact;
  return power_128{row[0] + (low < inexact ? 1 : 0), low};
}

}  // namespace shortest
}  // namespace internal
}  // namespace tarnwick

#endif
