#ifndef TARNWICK_TESTS_NUMBERS_CORPUS_H
#define TARNWICK_TESTS_NUMBERS_CORPUS_H

// Generated double texts, each family aimed at one hazard of decimal-to-
// double conversion. All texts are valid JSON numbers that are doubles (they
// have a '.' or an exponent). Deterministic for a seed.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "number_test_support.h"

namespace number_test {

struct family_t {
  const char* name;
  int count;  // before scale_divisor
  void (*make)(rng&, std::vector<std::string>&);
};

inline double random_finite(rng& r) {
  for (;;) {
    double d = double_of(r.next());
    if (std::isfinite(d)) return d;
  }
}

inline std::string printf_g(double d, int precision) {
  char buf[64];
  snprintf(buf, sizeof(buf), "%.*g", precision, d);
  return buf;
}

// A JSON number is a double when it has a '.' or an exponent; %g may print
// neither ("5", "1e+300" has one).
inline std::string as_double_text(std::string s) {
  if (s.find_first_of(".eE") == std::string::npos) s += ".0";
  return s;
}

inline std::string shortest(double d) {
  for (int p = 1; p <= 17; p++) {
    std::string s = printf_g(d, p);
    if (std::strtod(s.c_str(), nullptr) == d) return s;
  }
  return printf_g(d, 17);
}

inline std::string random_digits(rng& r, size_t n, bool nonzero_first) {
  std::string s;
  for (size_t k = 0; k < n; k++) s.push_back(char('0' + r.below(10)));
  if (nonzero_first && n > 0 && s[0] == '0') s[0] = char('1' + r.below(9));
  return s;
}

// Significant digits `sig` placed as [int].[frac]e[exp] with value
// 0.sig * 10^point, in one of several equivalent layouts.
inline std::string layout(rng& r, const std::string& sig, int64_t point, bool negative) {
  std::string s = negative ? "-" : "";
  const int64_t n = int64_t(sig.size());
  switch (r.below(4)) {
    case 0: {  // d.ddde(point-1)
      s += sig.substr(0, 1) + "." + (n > 1 ? sig.substr(1) : "0");
      s += "e" + std::to_string(point - 1);
      break;
    }
    case 1: {  // 0.ddd e point, with optional leading zeros in the fraction
      const int zeros = int(r.below(4));
      s += "0." + std::string(size_t(zeros), '0') + sig;
      const int64_t x = point + zeros;
      s += (r.below(2) ? "E" : "e") + std::string(x >= 0 && r.below(2) ? "+" : "") +
           std::to_string(x);
      break;
    }
    case 2: {  // plain decimal when the point is near the digits
      if (point > 0 && point <= n + 30) {
        std::string digits = sig;
        if (point >= n) {
          digits += std::string(size_t(point - n), '0');
          s += digits + ".0";
        } else {
          s += digits.substr(0, size_t(point)) + "." + digits.substr(size_t(point));
        }
      } else if (point <= 0 && point > -30) {
        s += "0." + std::string(size_t(-point), '0') + sig;
      } else {
        s += sig + "e" + std::to_string(point - n);
      }
      break;
    }
    default: {  // integer digits with trailing zeros, then an exponent
      const int zeros = int(r.below(3));
      s += sig + std::string(size_t(zeros), '0') + "e" + std::to_string(point - n - zeros);
      break;
    }
  }
  return s;
}

inline void make_17g(rng& r, std::vector<std::string>& out) {
  out.push_back(as_double_text(printf_g(random_finite(r), 17)));
}

inline void make_shortest(rng& r, std::vector<std::string>& out) {
  out.push_back(as_double_text(shortest(random_finite(r))));
}

// 1 to 19 significant digits, decimal exponents from -400 to 400.
inline void make_short(rng& r, std::vector<std::string>& out) {
  const size_t n = 1 + r.below(19);
  const std::string sig = random_digits(r, n, true);
  out.push_back(layout(r, sig, r.range(-400, 400), r.below(2) != 0));
}

// 20 to 800 significant digits; values mostly within the double range.
inline void make_long(rng& r, std::vector<std::string>& out) {
  const size_t n = 20 + r.below(781);
  std::string sig = random_digits(r, n, true);
  if (r.below(4) == 0) {
    // A short prefix padded with zeros and one late digit: only the tail
    // decides the rounding.
    for (size_t k = 1 + r.below(18); k + 1 < n; k++) sig[k] = '0';
  }
  out.push_back(layout(r, sig, r.range(-330, 310), r.below(2) != 0));
}

// The exact decimal value of the midpoint between a double and the next one
// (an 80-bit long double holds it exactly), and its neighbours: the digits
// cut short (just below), one more digit (just above), and a non-zero digit
// after the 768th (above, but only visible as truncation).
inline void make_halfway(rng& r, std::vector<std::string>& out) {
  double d;
  do {
    d = std::fabs(random_finite(r));
    if (r.below(4) == 0) d = double_of(r.below(uint64_t(1) << 52));  // subnormal
    if (r.below(4) == 0) d = double(r.below(uint64_t(1) << 54)) * std::ldexp(1.0, int(r.range(-60, 60)));
  } while (d == std::numeric_limits<double>::max() || !std::isfinite(d));
  const double next = std::nextafter(d, INFINITY);
  const long double mid = ((long double)d + (long double)next) / 2;
  char buf[1400];
  snprintf(buf, sizeof(buf), "%.1100Le", mid);
  std::string text = buf;
  const size_t e = text.find('e');
  std::string mantissa = text.substr(0, e);
  const std::string exponent = text.substr(e);
  while (mantissa.back() == '0') mantissa.pop_back();
  if (mantissa.back() == '.') mantissa += "0";
  out.push_back(mantissa + exponent);
  if (mantissa.size() > 3) out.push_back(mantissa.substr(0, mantissa.size() - 1) + exponent);
  out.push_back(mantissa + "1" + exponent);
  out.push_back(mantissa + std::string(800, '0') + "1" + exponent);
}

inline void make_subnormal(rng& r, std::vector<std::string>& out) {
  const double d = double_of(r.below(uint64_t(1) << 52) | (r.below(8) == 0 ? (uint64_t(1) << 52) : 0));
  out.push_back(as_double_text(r.below(2) ? shortest(d) : printf_g(d, 17)));
}

// Around the largest finite double and the overflow threshold.
inline void make_near_max(rng& r, std::vector<std::string>& out) {
  const double d = double_of(0x7FEFFFFFFFFFFFFFull - r.below(1000));
  out.push_back(printf_g(d, int(1 + r.below(17))));
  const std::string sig = "17976931348623" + random_digits(r, 1 + r.below(20), false);
  out.push_back(layout(r, sig, 309, false));
}

// The edges of the fast paths: exponents at the ends of the power table and
// of the exact range, mantissas beside 2^53 and 2^64, 19 against 20 digits,
// and the rows with the special low words.
inline void make_boundary(rng& r, std::vector<std::string>& out) {
  static const int64_t exponents[] = {-345, -344, -343, -342, -341, -340, -325, -324, -323,
                                      -308, -307, -28,  -27,  -26,  -22,  -19,  -18,  -17,
                                      -5,   -4,   -1,   0,    1,    22,   23,   24,   55,
                                      56,   290,  305,  306,  307,  308,  309};
  const int64_t q = exponents[r.below(sizeof(exponents) / sizeof(exponents[0]))] + r.range(-1, 1);
  std::string digits;
  switch (r.below(4)) {
    case 0: digits = std::to_string((uint64_t(1) << 53) + r.range(-3, 3)); break;
    case 1: digits = random_digits(r, 19, true); break;
    case 2: digits = random_digits(r, 20, true); break;
    default: digits = std::to_string(UINT64_MAX - r.below(5)); break;
  }
  const bool negative = r.below(2) != 0;
  out.push_back((negative ? "-" : "") + digits + "e" + std::to_string(q));
  // Same digits with a point inside: the span counts the point.
  out.push_back((negative ? "-" : "") + digits.substr(0, 1) + "." + digits.substr(1) + "e" +
                std::to_string(q + int64_t(digits.size()) - 1));
}

inline const std::vector<family_t>& families() {
  static const std::vector<family_t> f = {
      {"17g", 200000, make_17g},          {"shortest", 80000, make_shortest},
      {"short", 400000, make_short},      {"long", 15000, make_long},
      {"halfway", 25000, make_halfway},   {"subnormal", 50000, make_subnormal},
      {"near_max", 20000, make_near_max}, {"boundary", 100000, make_boundary},
  };
  return f;
}

// Every family generated once per process, from fixed seeds.
struct corpus_part {
  const family_t* family;
  uint64_t seed;
  std::vector<std::string> texts;
};

inline std::vector<std::string> make_family(const family_t& f, uint64_t seed);

inline const std::vector<corpus_part>& corpus() {
  static const std::vector<corpus_part> parts = [] {
    std::vector<corpus_part> p;
    uint64_t seed = 0xD0B1E000;
    for (const family_t& f : families()) p.push_back({&f, seed, make_family(f, seed)}), seed++;
    return p;
  }();
  return parts;
}

inline std::vector<std::string> make_family(const family_t& f, uint64_t seed) {
  rng r(seed);
  std::vector<std::string> out;
  const int count = f.count / scale_divisor;
  for (int k = 0; k < count; k++) f.make(r, out);
  return out;
}

}  // namespace number_test

#endif
