/// \file
/// \brief Exact decimal-to-double conversion and the number parser's tables.
///
/// The number parser itself runs inside each kernel; what is here is
/// baseline code that every kernel and any host may call. Nothing here
/// allocates, throws or fails: overflow gives an infinity, underflow a zero.
/// All functions are pure or touch only their arguments, so any number of
/// threads may call them at once; the tables are constant.

#ifndef TARNWICK_NUMBERS_H
#define TARNWICK_NUMBERS_H

#include <cstddef>
#include <cstdint>

#include "tarnwick/export.h"

namespace tarnwick {
namespace internal {

// ---- Tables ----

/// \brief `power_of_ten[n]` is exactly 10^n, for n from 0 to 22 (every power
/// of ten a double holds exactly).
TARNWICK_API extern const double power_of_ten[23];

/// \brief The smallest decimal exponent q with a row in #power_of_five_128.
constexpr int smallest_power_of_five = -342;
/// \brief The largest decimal exponent q with a row in #power_of_five_128.
constexpr int largest_power_of_five = 308;
/// \brief The number of rows of #power_of_five_128, one per exponent from
/// #smallest_power_of_five to #largest_power_of_five.
constexpr size_t power_of_five_row_count = largest_power_of_five - smallest_power_of_five + 1;

/// \brief 5^q to 128 bits, normalised so that the high word's top bit is set,
/// for q from #smallest_power_of_five to #largest_power_of_five.
///
/// The row of q is at word positions `2 * (q - smallest_power_of_five)` (high
/// word) and the word after it (low word). For q >= 0 the bits below the top
/// 128 are dropped; for q < 0 the row is the reciprocal rounded up, so a
/// product with it never falls below the true value.
TARNWICK_API extern const uint64_t power_of_five_128[2 * power_of_five_row_count];

/// \brief Indexed by a byte: 1 for the ten bytes that may follow a number or
/// an atom (tab, line feed, carriage return, space, `,` `:` `[` `]` `{` `}`),
/// 0 for every other byte.
TARNWICK_API extern const uint8_t structural_or_whitespace[256];
/// \brief The opposite of #structural_or_whitespace: 0 for those ten bytes, 1
/// for every other byte.
TARNWICK_API extern const uint8_t structural_or_whitespace_negated[256];

// ---- Big decimal ----

/// \brief The most significant digits a decimal holds; further non-zero
/// digits only set decimal::is_truncated.
constexpr uint32_t max_decimal_digits = 768;

/// \brief A decimal number of up to #max_decimal_digits digits: the value
/// 0.d1 d2 ... d(digit_count) × 10^point_position.
///
/// Made by parse_decimal(). Outside a running shift neither the first nor the
/// last held digit is 0; a record with no digit is zero. The record is large
/// (778 bytes) and meant to live on the caller's stack.
struct TARNWICK_API decimal {
  /// The number of digits held, 0 to #max_decimal_digits.
  uint32_t digit_count;
  /// The power of ten that the digit string 0.d1 d2 ... is multiplied by.
  int32_t point_position;
  /// Set when the text began with '-'.
  bool is_negative;
  /// Set when non-zero digits were dropped beyond #max_decimal_digits: the
  /// value is then just above what the held digits say, which makes an
  /// exact half round up.
  bool is_truncated;
  /// The digits, as values 0 to 9 (not characters); only the first
  /// #digit_count count.
  uint8_t digit_values[max_decimal_digits];
};

/// \brief A double in pieces, as compute_float() returns it.
struct TARNWICK_API adjusted_mantissa {
  /// The 52 stored fraction bits (bits 51 to 0 of the double).
  uint64_t fraction_field;
  /// The biased exponent: 0 for zero and subnormals, 2047 for infinity.
  int32_t exponent_field;
};

/// \brief Traits of a binary floating-point format, for compute_float(); only
/// `binary_format<double>` exists.
/// \tparam T The floating-point type.
template <typename T>
struct binary_format;

/// \brief The traits of IEEE 754 binary64.
template <>
struct TARNWICK_API binary_format<double> {
  /// Fraction bits stored in the format (the leading 1 is implicit).
  static constexpr int explicit_fraction_bits = 52;
  /// The unbiased exponent of zero and subnormals, minus one.
  static constexpr int minimum_exponent = -1023;
  /// The biased exponent of infinities and NaNs.
  static constexpr int infinite_exponent = 0x7FF;
};

/// \brief Reads a decimal number text into a decimal record.
///
/// The text is an optional sign, digits, an optional '.' and digits, and an
/// optional exponent ('e' or 'E', optional sign, digits); `1.50` gives the
/// digits 1 5 with point position 1, `0.000123` the digits 1 2 3 with point
/// position -3. The text is not checked: reading simply stops at the first
/// byte that cannot continue it. Any count of digits is read; the exponent
/// is exact up to 10^17 and saturates beyond it, where every text's value is
/// zero or infinite, so a long digit string with an exponent that balances
/// it (a million digits and e-999990) gives its exact point position.
///
/// \param p The first character; on return, just after the last character
///        consumed.
/// \return The record, in normal form (no leading or trailing zero digits).
TARNWICK_API decimal parse_decimal(const char*& p) noexcept;

/// \brief The bounded form of parse_decimal(const char*&): reads nothing at or
/// beyond \p end.
///
/// The text may end anywhere (after the sign, inside the digits, right after
/// the '.' or the 'e'); the record is completed from what was read, and an
/// empty text gives zero.
/// \param p The first character; on return, just after the last character
///        consumed.
/// \param end One past the last readable character.
/// \return The record, in normal form.
TARNWICK_API decimal parse_decimal(const char*& p, const char* end) noexcept;

/// \brief Multiplies the record's value by 2^shift, exactly.
///
/// Digits that would go beyond #max_decimal_digits are dropped and recorded
/// in decimal::is_truncated.
/// \param d The record, modified in place.
/// \param shift 1 to 60.
TARNWICK_API void decimal_left_shift(decimal& d, uint32_t shift) noexcept;

/// \brief Divides the record's value by 2^shift; bits shifted out below the
/// last digit position that fits are dropped (and recorded in
/// decimal::is_truncated when non-zero).
///
/// A value that falls below 10^-2047 becomes zero.
/// \param d The record, modified in place.
/// \param shift 1 to 60.
TARNWICK_API void decimal_right_shift(decimal& d, uint32_t shift) noexcept;

/// \brief The record's value rounded to the nearest integer, ties to even.
///
/// A truncated record counts as just above a tie, so it rounds up.
/// \param d The record (not modified).
/// \return 0 for a zero record or a negative point position; 2^64 - 1 when
///         the integer part has more than 18 digits.
TARNWICK_API uint64_t round(decimal& d) noexcept;

/// \brief The correctly rounded double (round to nearest, ties to even) of a
/// record, in pieces.
///
/// Too large gives the infinity pattern (exponent 2047, fraction 0), too
/// small zero. The sign is not part of the result: it is decimal::is_negative.
/// \tparam binary The format; only `binary_format<double>` is provided.
/// \param d The record; it is used up (scaled in place).
/// \return The fraction and biased exponent fields.
template <typename binary>
adjusted_mantissa compute_float(decimal& d) noexcept;

/// \brief compute_float() for doubles, the one form the library provides.
/// \param d The record; it is used up.
/// \return The fraction and biased exponent fields.
template <>
TARNWICK_API adjusted_mantissa compute_float<binary_format<double>>(decimal& d) noexcept;

/// \brief The correctly rounded double of the number text at \p first (round
/// to nearest, ties to even), for any number of digits.
///
/// Never fails: a value too large gives an infinity, a value too small a
/// zero, each with the text's sign. The text is not validated: reading stops
/// at the first byte that cannot continue a number, so the text must end in
/// such a byte (a NUL will do).
/// \param first The first character of the number, a '-' or a digit.
/// \return The double.
TARNWICK_API double from_chars(const char* first) noexcept;

/// \brief The bounded form of from_chars(const char*): reads nothing at or
/// beyond \p last.
/// \param first The first character of the number.
/// \param last One past the last readable character.
/// \return The double.
TARNWICK_API double from_chars(const char* first, const char* last) noexcept;

/// \brief Whether \p c is a decimal digit, '0' to '9'.
/// \param c Any character.
/// \return True for '0' to '9'.
TARNWICK_API bool is_integer(char c) noexcept;

}  // namespace internal
}  // namespace tarnwick

#endif
