#ifndef TARNWICK_TESTS_REFERENCE_TO_CHARS_H
#define TARNWICK_TESTS_REFERENCE_TO_CHARS_H

// The double-to-text conversion written the plain way: the shortest digits
// of the standard library's std::to_chars (correctly rounded: the shortest
// digit string that reads back, the nearest of several), laid out by the
// rules with string operations. The library's conversion must match it byte
// for byte.
//
// Beside it, Grisu2 written one digit per step, the model of the library's
// dtoa_impl::grisu2 (which shares only the table of cached powers with it,
// tested on its own in cached_powers_test.cpp).

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>

#include "tarnwick/to_chars.h"

namespace reference_to_chars {

using tarnwick::internal::dtoa_impl::diyfp;

// Keeps the upper 64 bits of the 128-bit product, hence the 64 added to the exponent; the 2^31 in
// mid rounds the discarded half.
inline diyfp multiply(diyfp x, diyfp y) {
  const uint64_t a = x.significand >> 32, b = x.significand & 0xFFFFFFFFu;
  const uint64_t c = y.significand >> 32, d = y.significand & 0xFFFFFFFFu;
  const uint64_t ac = a * c, bc = b * c, ad = a * d, bd = b * d;
  const uint64_t mid = (bd >> 32) + (ad & 0xFFFFFFFFu) + (bc & 0xFFFFFFFFu) + (uint64_t{1} << 31);
  return diyfp{ac + (ad >> 32) + (bc >> 32) + (mid >> 32), x.exponent + y.exponent + 64};
}

// Needs a non-zero significand, or the loop would not end.
inline diyfp normalize(diyfp x) {
  while ((x.significand >> 63) == 0) {
    x.significand <<= 1;
    x.exponent -= 1;
  }
  return x;
}

// rest is how far the digits lie below the upper end. Steps down while that stays inside delta and
// gets closer to the value: distance 50, delta 100, rest 5, unit 20 takes two steps, to 45, since
// 65 is further from 50.
inline void round_weed(char* buffer, int length, uint64_t distance, uint64_t delta, uint64_t rest,
                       uint64_t unit) {
  while (rest < distance && delta - rest >= unit &&
         (rest + unit < distance || distance - rest > rest + unit - distance)) {
    buffer[length - 1]--;
    rest += unit;
  }
}

inline void digit_gen(char* buffer, int& length, int& decimal_exponent, diyfp m_minus, diyfp w,
                      diyfp m_plus) {
  // The cached power keeps s within 34 to 60, so p1 fits 32 bits and p2 * 10 fits 64.
  const int s = -m_plus.exponent;
  const uint64_t one = uint64_t{1} << s;
  uint64_t delta = m_plus.significand - m_minus.significand;
  uint64_t distance = m_plus.significand - w.significand;
  uint32_t p1 = static_cast<uint32_t>(m_plus.significand >> s);
  uint64_t p2 = m_plus.significand & (one - 1);

  uint32_t pow10 = 1;
  int n = 1;
  while (n < 10 && p1 / pow10 >= 10) {
    pow10 *= 10;
    ++n;
  }
  while (n > 0) {
    const uint32_t digit = p1 / pow10;
    p1 %= pow10;
    buffer[length++] = static_cast<char>('0' + digit);
    --n;
    const uint64_t rest = (static_cast<uint64_t>(p1) << s) + p2;
    if (rest <= delta) {
      // The n integral digits not written become powers of ten.
      decimal_exponent += n;
      round_weed(buffer, length, distance, delta, rest, static_cast<uint64_t>(pow10) << s);
      return;
    }
    pow10 /= 10;
  }
  int m = 0;
  for (;;) {
    p2 *= 10;
    buffer[length++] = static_cast<char>('0' + (p2 >> s));
    p2 &= one - 1;
    // delta and distance scale with p2, so all three stay in the same unit.
    delta *= 10;
    distance *= 10;
    ++m;
    if (p2 <= delta) break;
  }
  decimal_exponent -= m;
  round_weed(buffer, length, distance, delta, p2, one);
}

// The text of digits d (no leading or trailing zeros) times 10^e10, after
// the sign.
inline std::string layout(std::string text, const std::string& d, int e10) {
  const int k = static_cast<int>(d.size());
  const int n = k + e10;
  if (e10 >= 0 && n <= 15) return text + d + std::string(static_cast<size_t>(e10), '0') + ".0";
  if (0 < n && n <= 15) return text + d.substr(0, static_cast<size_t>(n)) + "." + d.substr(static_cast<size_t>(n));
  if (-3 <= n && n <= 0) return text + "0." + std::string(static_cast<size_t>(-n), '0') + d;
  text += d.substr(0, 1);
  if (k > 1) text += "." + d.substr(1);
  const int x = n - 1;
  text += x < 0 ? "e-" : "e+";
  const int a = x < 0 ? -x : x;
  if (a < 10) text += "0";
  text += std::to_string(a);
  return text;
}

// The shortest nearest digits of a finite non-zero magnitude and their
// exponent, from std::to_chars's scientific form d.ddde±x.
inline std::string oracle_digits(double magnitude, int& e10) {
  char buffer[64];
  const std::to_chars_result r =
      std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific);
  const std::string sci(buffer, r.ptr);
  const size_t e = sci.find('e');
  std::string d;
  for (size_t i = 0; i < e; ++i) {
    if (sci[i] != '.') d += sci[i];
  }
  while (d.size() > 1 && d.back() == '0') d.pop_back();
  e10 = std::stoi(sci.substr(e + 1)) - static_cast<int>(d.size()) + 1;
  return d;
}

// The text of a finite double.
inline std::string to_text(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  std::string text;
  if (bits >> 63) {
    text = "-";
    bits &= ~(uint64_t{1} << 63);
  }
  if (bits == 0) return text + "0.0";
  double magnitude;
  std::memcpy(&magnitude, &bits, sizeof magnitude);
  int e10 = 0;
  const std::string d = oracle_digits(magnitude, e10);
  return layout(text, d, e10);
}

// Grisu2's digits and exponent for a finite positive double: by the model's
// one-digit-per-step search, or by the library's grisu2_digit_gen.
inline std::string grisu2_digits(double value, int& e10, bool library) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
  const int biased = static_cast<int>(bits >> 52);
  const diyfp v = biased == 0 ? diyfp{fraction, -1074}
                              : diyfp{fraction + (uint64_t{1} << 52), biased - 1075};
  const diyfp m_plus = normalize(diyfp{2 * v.significand + 1, v.exponent - 1});
  diyfp m_minus = (fraction == 0 && biased > 1) ? diyfp{4 * v.significand - 1, v.exponent - 2}
                                                : diyfp{2 * v.significand - 1, v.exponent - 1};
  m_minus.significand <<= (m_minus.exponent - m_plus.exponent);
  m_minus.exponent = m_plus.exponent;
  const diyfp w = normalize(v);

  const auto cached =
      tarnwick::internal::dtoa_impl::get_cached_power_for_binary_exponent(m_plus.exponent);
  const diyfp c{cached.significand, cached.binary_exponent};
  const diyfp w_scaled = multiply(w, c);
  diyfp lower = multiply(m_minus, c);
  diyfp upper = multiply(m_plus, c);
  lower.significand += 1;
  upper.significand -= 1;

  char digits[32];
  int k = 0;
  e10 = -cached.decimal_exponent;
  if (library) {
    tarnwick::internal::dtoa_impl::grisu2_digit_gen(digits, k, e10, lower, w_scaled, upper);
  } else {
    digit_gen(digits, k, e10, lower, w_scaled, upper);
  }
  return std::string(digits, static_cast<size_t>(k));
}

}  // namespace reference_to_chars

#endif
