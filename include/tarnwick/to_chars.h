#ifndef TARNWICK_TO_CHARS_H
#define TARNWICK_TO_CHARS_H

/// \file
/// \brief Shortest round-trip text of a double (`to_chars`).

#include <cstdint>

#include "tarnwick/export.h"

namespace tarnwick {
namespace internal {

/// Writes a finite double as short decimal text that reads back to the very
/// same double, and returns one past the last character written. No
/// terminating NUL.
///
/// `last` is not consulted: the caller must provide room for at least 24
/// characters at `first`, the longest text ("-", 17 digits, ".", "e", a sign
/// and three exponent digits); nothing beyond the returned end is written.
/// Texts look like 0.0, -0.0, 100.0, 3.14159, 0.0001, 1e-05, 1e+15, 5e-324:
/// integral values below 10^15 keep a ".0" so they never read as integers;
/// values of 10^15 and more, or below 10^-4, take the exponent form with at
/// least two exponent digits. The digits are the shortest that read back to
/// the same double and, of several such, the nearest to its exact value (the
/// even one on an exact tie): 65.387791, 1e+23, 5e+22, 0.1.
///
/// Infinity and NaN are outside the contract (the text is unspecified but
/// stays within the 24 characters). No allocation, no locale, no global
/// state: safe to call from any number of threads.
TARNWICK_API char* to_chars(char* first, const char* last, double value) noexcept;

/// A Grisu2 digit generator (not the one to_chars uses: its digits are
/// sometimes one longer than the shortest). Not part of the binary interface
/// (not exported from the shared library); declared here so that the
/// library's own code and tests share one definition of these types.
namespace dtoa_impl {

/// A binary floating-point value significand * 2^exponent, not necessarily
/// normalised.
struct diyfp {
  uint64_t significand;  ///< the integer significand
  int32_t exponent;      ///< the power of two it is multiplied by
};

/// A power of ten 10^decimal_exponent ~= significand * 2^binary_exponent, the
/// significand rounded to nearest with bit 63 set.
struct cached_power {
  uint64_t significand;      ///< bit 63 set
  int32_t binary_exponent;   ///< power of two of the significand's unit
  int32_t decimal_exponent;  ///< the power of ten it stands for
};

/// The cached power whose product with a value of binary exponent `e` (the
/// exponent of the normalised upper boundary) has its exponent in -60 .. -34.
cached_power get_cached_power_for_binary_exponent(int e) noexcept;

/// Appends to buffer[length...] the digits of a decimal inside the open
/// interval (m_minus, m_plus) close to v, and sets decimal_exponent so that the
/// value equals digits * 10^decimal_exponent. The three values share the
/// exponent of m_plus, which is normalised. `length` must be 0 on entry.
void grisu2(char* buffer, int& length, int& decimal_exponent, diyfp m_minus, diyfp v,
            diyfp m_plus) noexcept;

/// The digit search of grisu2, on values already scaled by the cached power:
/// the three share one exponent in -60 .. -34 and m_minus < m_plus. Appends
/// the digits at buffer[length...], adds their count to length, and adds to
/// decimal_exponent the integral places it leaves out (or subtracts the
/// fractional digits it writes).
void grisu2_digit_gen(char* buffer, int& length, int& decimal_exponent, diyfp m_minus,
                      diyfp w, diyfp m_plus) noexcept;

}  // namespace dtoa_impl
}  // namespace internal
}  // namespace tarnwick

#endif
