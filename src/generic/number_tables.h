#ifndef TARNWICK_GENERIC_NUMBER_TABLES_H
#define TARNWICK_GENERIC_NUMBER_TABLES_H

// The number tables every kernel reads (defined once, in number_tables.cpp),
// and the few baseline helpers the kernels' number parser calls out to.

#include <cstddef>
#include <cstdint>

#include "tarnwick/numbers.h"

namespace tarnwick {
namespace internal {

// The exported tables (power_of_ten, power_of_five_128,
// structural_or_whitespace, structural_or_whitespace_negated) are declared in
// tarnwick/numbers.h. The two below serve the big decimal's left shift.
constexpr size_t power_of_five_digit_count = 1308;
extern const uint8_t power_of_five_digits[power_of_five_digit_count];
extern const uint16_t left_shift_digit_table[65];

// 10^n as an unsigned 64-bit integer, n = 0 .. 19 (every power that fits):
// the factor that appends a run of n digits to the number parser's
// accumulator (n <= 16 there), and the thresholds of decimal digit counts.
// Defined here rather than in number_tables.cpp because the number writer
// divides by entries at constant indices, which must fold into multiplies.
inline constexpr uint64_t integer_power_of_ten[20] = {
    1ull,
    10ull,
    100ull,
    1000ull,
    10000ull,
    100000ull,
    1000000ull,
    10000000ull,
    100000000ull,
    1000000000ull,
    10000000000ull,
    100000000000ull,
    1000000000000ull,
    10000000000000ull,
    100000000000000ull,
    1000000000000000ull,
    10000000000000000ull,
    100000000000000000ull,
    1000000000000000000ull,
    10000000000000000000ull,
};

// "00" "01" .. "99": the two digits of every value below 100, for the
// writers that emit two digits per division. A constant here for the same
// reason as the powers above: the writers' fixed offsets into it fold.
struct digit_pair_table {
  char text[200];
  constexpr digit_pair_table() : text() {
    for (int i = 0; i < 100; ++i) {
      text[2 * i] = static_cast<char>('0' + i / 10);
      text[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
  }
};
inline constexpr digit_pair_table digit_pairs{};

// Leading zero bits of n * 10^16 for n = 1 .. 999, and 64 for n = 0: the
// normalisation of a short decimal whose integer part is n, known before
// its fraction digits are converted (see decimal_to_double).
struct integer_share_zeros_table {
  uint8_t zeros[1000];
  constexpr integer_share_zeros_table() : zeros() {
    zeros[0] = 64;
    for (uint64_t n = 1; n < 1000; ++n) {
      const uint64_t share = n * 10000000000000000ull;
      uint8_t count = 0;
      while ((share << count) >> 63 == 0) ++count;
      zeros[n] = count;
    }
  }
};
extern const integer_share_zeros_table integer_share_zeros;

// Byte-shuffle control that moves the first n bytes of a 16-byte register to
// its top and clears the bytes below them: 16 bytes read from entry n
// (n = 0 .. 16). Entries 0..15 have the high bit set (clear the byte),
// entries 16..31 hold 0..15.
extern const uint8_t digit_run_alignment[32];
// Sixteen 0xFF then sixteen 0: read from 16 - n, keeps the first n lanes.
extern const uint8_t digit_lane_mask[32];

// The private copy of a root number (its bytes plus 64 spaces). Kernel code
// calls these rather than instantiating the allocation templates itself, so
// that no copy of them is compiled with a kernel's instruction sets. Null on
// failure.
uint8_t* allocate_number_copy(size_t length) noexcept;
void release_number_copy(uint8_t* copy) noexcept;

}  // namespace internal
}  // namespace tarnwick

#endif
