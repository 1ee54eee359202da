#ifndef TARNWICK_NUMBERS_H
#define TARNWICK_NUMBERS_H

// Exact decimal-to-double conversion and the constant tables of the number
// parser. The parser itself runs inside each kernel; what is here is baseline
// code that every kernel and any host may call.

#include <cstddef>
#include <cstdint>

#include "tarnwick/export.h"

namespace tarnwick {
namespace internal {

// ---- Tables ----

// power_of_ten[n] is exactly 10^n, n = 0 .. 22.
TARNWICK_API extern const double power_of_ten[23];

// Decimal exponents covered by power_of_five_128: the row of q is at word
// positions 2 * (q - smallest_power_of_five) (high word) and the word after
// it (low word).
constexpr int smallest_power_of_five = -342;
constexpr int largest_power_of_five = 308;
constexpr size_t power_of_five_row_count = largest_power_of_five - smallest_power_of_five + 1;
TARNWICK_API extern const uint64_t power_of_five_128[2 * power_of_five_row_count];

// Indexed by a byte: 1 in structural_or_whitespace for the ten bytes that may
// follow a number or an atom (tab, line feed, carriage return, space, ',',
// ':', '[', ']', '{', '}'), 0 otherwise; the negated table is the opposite.
TARNWICK_API extern const uint8_t structural_or_whitespace[256];
TARNWICK_API extern const uint8_t structural_or_whitespace_negated[256];

// ---- Big decimal ----

constexpr uint32_t max_decimal_digits = 768;

// The value 0.d1 d2 ... d(digit_count) * 10^point_position. Outside a running
// shift neither the first nor the last held digit is 0 (digit_count 0 means
// zero). Digits beyond max_decimal_digits are dropped and only recorded in
// is_truncated, which then stands for "something non-zero follows".
struct TARNWICK_API decimal {
  uint32_t digit_count;
  int32_t point_position;
  bool is_negative;
  bool is_truncated;
  uint8_t digit_values[max_decimal_digits];  // values 0..9, not characters
};

// A double in pieces: the 52 stored fraction bits and the biased exponent
// (0 for zero and subnormals, 2047 for infinity).
struct TARNWICK_API adjusted_mantissa {
  uint64_t fraction_field;
  int32_t exponent_field;
};

template <typename T>
struct binary_format;

template <>
struct TARNWICK_API binary_format<double> {
  static constexpr int explicit_fraction_bits = 52;
  static constexpr int minimum_exponent = -1023;
  static constexpr int infinite_exponent = 0x7FF;
};

// Reads a decimal number text (optional sign, digits, optional '.' and
// digits, optional exponent) into a record; p is left after the last
// character consumed. The second form reads nothing at or beyond end.
TARNWICK_API decimal parse_decimal(const char*& p) noexcept;
TARNWICK_API decimal parse_decimal(const char*& p, const char* end) noexcept;

// Multiply / divide the value by 2^shift exactly (bits shifted out below the
// last digit position are dropped by the right shift). shift is 1 .. 60.
TARNWICK_API void decimal_left_shift(decimal& d, uint32_t shift) noexcept;
TARNWICK_API void decimal_right_shift(decimal& d, uint32_t shift) noexcept;

// The value rounded to the nearest integer, ties to even (a truncated record
// counts as just above the tie). 0 for negative point positions, 2^64 - 1
// when the integer part has more than 18 digits.
TARNWICK_API uint64_t round(decimal& d) noexcept;

// The correctly rounded double of a record, in pieces; the record is used up.
template <typename binary>
adjusted_mantissa compute_float(decimal& d) noexcept;
template <>
TARNWICK_API adjusted_mantissa compute_float<binary_format<double>>(decimal& d) noexcept;

// The correctly rounded double of the number text at first (round to nearest,
// ties to even). Never fails: too large gives an infinity, too small a zero,
// each with the text's sign. The second form reads nothing at or beyond last.
TARNWICK_API double from_chars(const char* first) noexcept;
TARNWICK_API double from_chars(const char* first, const char* last) noexcept;

TARNWICK_API bool is_integer(char c) noexcept;

}  // namespace internal
}  // namespace tarnwick

#endif
