// Shortest round-trip text for doubles.
//
// Digits come from Grisu2 over 64-bit "do-it-yourself" floats: the value and
// the two midpoints to its neighbours are scaled by one cached power of ten
// into a fixed window of binary exponents, and digits are generated from the
// scaled upper midpoint until the remainder falls inside the (slightly
// shrunken) rounding interval. Any digit string strictly inside that interval
// reads back to the original double; the interval is shrunk by one unit on
// each side to absorb the rounding error of the 64-bit products, which is why
// the result is always a correct round trip but, rarely, one digit longer
// than the shortest possible text.
//
// Plain baseline code: no allocation, no locale, no library calls; the few
// bytes the layout moves or fills are moved by inlined fixed-size copies.

#include "tarnwick/to_chars.h"

#include <cstdint>
#include <cstring>

namespace tarnwick {
namespace internal {
namespace dtoa_impl {

namespace {

// ---- 64-bit floating-point helpers ----

// Upper 64 bits of the 128-bit product of the significands, rounded half up.
// The same number as the sum over 32-bit halves hi*hi + (hi*lo >> 32) +
// (lo*hi >> 32) + ((lo*lo >> 32) + low(hi*lo) + low(lo*hi) + 2^31) >> 32: the
// low 32 bits of lo*lo never carry into bit 64, so adding 2^63 to the full
// product and keeping its top half gives it with one multiplication.
inline diyfp multiply(diyfp x, diyfp y) noexcept {
  const unsigned __int128 product =
      static_cast<unsigned __int128>(x.significand) * y.significand;
  const uint64_t high = static_cast<uint64_t>((product + (uint64_t{1} << 63)) >> 64);
  return diyfp{high, x.exponent + y.exponent + 64};
}

// Shifts the significand up until bit 63 is set. Requires a non-zero
// significand.
inline diyfp normalize(diyfp x) noexcept {
  const int shift = __builtin_clzll(x.significand);
  return diyfp{x.significand << shift, x.exponent - shift};
}

// Number of decimal digits of a value below 2^32 (at least 1).
inline int count_digits(uint32_t n) noexcept {
  if (n >= 1000000000u) return 10;
  if (n >= 100000000u) return 9;
  if (n >= 10000000u) return 8;
  if (n >= 1000000u) return 7;
  if (n >= 100000u) return 6;
  if (n >= 10000u) return 5;
  if (n >= 1000u) return 4;
  if (n >= 100u) return 3;
  if (n >= 10u) return 2;
  return 1;
}

// Moves the last digit down, one unit at a time, while the candidate stays
// inside the interval (rest never passes delta) and gets closer to w, whose
// distance from the upper end is `distance`. The comparisons are ordered so
// that no subtraction wraps: delta - rest is formed only once rest <= delta
// holds (the caller guarantees it), and rest + unit <= delta < 2^64 from the
// second test on.
inline void round_toward_value(char* buffer, int length, uint64_t distance, uint64_t delta,
                               uint64_t rest, uint64_t unit) noexcept {
  while (rest < distance && delta - rest >= unit &&
         (rest + unit < distance || distance - rest > rest + unit - distance)) {
    buffer[length - 1]--;
    rest += unit;
  }
}

// Digit generation state shared by the integral steps. Counts are kept by
// value, not through the caller's references: stores of digits through a char
// pointer may alias any int, which would force a reload per digit.
struct digit_state {
  char* buffer;
  int length;
  int decimal_exponent;
  uint32_t p1;      // integral part of M+ still to write
  uint64_t p2;      // fractional part of M+, in units of 2^-s
  int s;
  uint64_t delta;     // M+ - M-
  uint64_t distance;  // M+ - w
};

constexpr uint32_t power_of_ten_32(int n) noexcept {
  uint32_t p = 1;
  for (int i = 0; i < n; ++i) p *= 10;
  return p;
}

// The integral digits of p1 from place 10^(Places - 1) down (p1 < 10^Places
// on entry), one per step. Each step divides by a constant, which compiles to
// a multiplication. As soon as the digits so far followed by zeros fall
// inside the interval (the rest of M+ is at most delta) the number is
// complete: the places not written become decimal exponent, the last digit is
// rounded toward w, and the result is true. False when every integral digit
// is out and the fraction must go on.
template <int Places>
inline bool integral_digits(digit_state& st) noexcept {
  constexpr uint32_t unit = power_of_ten_32(Places - 1);
  const uint32_t digit = st.p1 / unit;
  st.p1 %= unit;
  st.buffer[st.length++] = static_cast<char>('0' + digit);
  const uint64_t rest = (static_cast<uint64_t>(st.p1) << st.s) + st.p2;
  if (rest <= st.delta) {
    st.decimal_exponent += Places - 1;
    round_toward_value(st.buffer, st.length, st.distance, st.delta, rest,
                       static_cast<uint64_t>(unit) << st.s);
    return true;
  }
  if constexpr (Places > 1) {
    return integral_digits<Places - 1>(st);
  } else {
    return false;
  }
}

}  // namespace

// ---- Cached powers of ten ----

cached_power get_cached_power_for_binary_exponent(int e) noexcept {
  // Record i is 10^(-300 + 8*i): the power of ten scaled by 2^-binary_exponent
  // so that bit 63 of the significand is set, rounded to nearest. Printed by
  // tests/to_chars/gen_cached_powers.py; cached_powers_test.cpp recomputes
  // every record with exact integer arithmetic.
  static constexpr cached_power kCachedPowers[79] = {
      {0xab70fe17c79ac6ca, -1060, -300},
      {0xff77b1fcbebcdc4f, -1034, -292},
      {0xbe5691ef416bd60c, -1007, -284},
      {0x8dd01fad907ffc3c,  -980, -276},
      {0xd3515c2831559a83,  -954, -268},
      {0x9d71ac8fada6c9b5,  -927, -260},
      {0xea9c227723ee8bcb,  -901, -252},
      {0xaecc49914078536d,  -874, -244},
      {0x823c12795db6ce57,  -847, -236},
      {0xc21094364dfb5637,  -821, -228},
      {0x9096ea6f3848984f,  -794, -220},
      {0xd77485cb25823ac7,  -768, -212},
      {0xa086cfcd97bf97f4,  -741, -204},
      {0xef340a98172aace5,  -715, -196},
      {0xb23867fb2a35b28e,  -688, -188},
      {0x84c8d4dfd2c63f3b,  -661, -180},
      {0xc5dd44271ad3cdba,  -635, -172},
      {0x936b9fcebb25c996,  -608, -164},
      {0xdbac6c247d62a584,  -582, -156},
      {0xa3ab66580d5fdaf6,  -555, -148},
      {0xf3e2f893dec3f126,  -529, -140},
      {0xb5b5ada8aaff80b8,  -502, -132},
      {0x87625f056c7c4a8b,  -475, -124},
      {0xc9bcff6034c13053,  -449, -116},
      {0x964e858c91ba2655,  -422, -108},
      {0xdff9772470297ebd,  -396, -100},
      {0xa6dfbd9fb8e5b88f,  -369,  -92},
      {0xf8a95fcf88747d94,  -343,  -84},
      {0xb94470938fa89bcf,  -316,  -76},
      {0x8a08f0f8bf0f156b,  -289,  -68},
      {0xcdb02555653131b6,  -263,  -60},
      {0x993fe2c6d07b7fac,  -236,  -52},
      {0xe45c10c42a2b3b06,  -210,  -44},
      {0xaa242499697392d3,  -183,  -36},
      {0xfd87b5f28300ca0e,  -157,  -28},
      {0xbce5086492111aeb,  -130,  -20},
      {0x8cbccc096f5088cc,  -103,  -12},
      {0xd1b71758e219652c,   -77,   -4},
      {0x9c40000000000000,   -50,    4},
      {0xe8d4a51000000000,   -24,   12},
      {0xad78ebc5ac620000,     3,   20},
      {0x813f3978f8940984,    30,   28},
      {0xc097ce7bc90715b3,    56,   36},
      {0x8f7e32ce7bea5c70,    83,   44},
      {0xd5d238a4abe98068,   109,   52},
      {0x9f4f2726179a2245,   136,   60},
      {0xed63a231d4c4fb27,   162,   68},
      {0xb0de65388cc8ada8,   189,   76},
      {0x83c7088e1aab65db,   216,   84},
      {0xc45d1df942711d9a,   242,   92},
      {0x924d692ca61be758,   269,  100},
      {0xda01ee641a708dea,   295,  108},
      {0xa26da3999aef774a,   322,  116},
      {0xf209787bb47d6b85,   348,  124},
      {0xb454e4a179dd1877,   375,  132},
      {0x865b86925b9bc5c2,   402,  140},
      {0xc83553c5c8965d3d,   428,  148},
      {0x952ab45cfa97a0b3,   455,  156},
      {0xde469fbd99a05fe3,   481,  164},
      {0xa59bc234db398c25,   508,  172},
      {0xf6c69a72a3989f5c,   534,  180},
      {0xb7dcbf5354e9bece,   561,  188},
      {0x88fcf317f22241e2,   588,  196},
      {0xcc20ce9bd35c78a5,   614,  204},
      {0x98165af37b2153df,   641,  212},
      {0xe2a0b5dc971f303a,   667,  220},
      {0xa8d9d1535ce3b396,   694,  228},
      {0xfb9b7cd9a4a7443c,   720,  236},
      {0xbb764c4ca7a44410,   747,  244},
      {0x8bab8eefb6409c1a,   774,  252},
      {0xd01fef10a657842c,   800,  260},
      {0x9b10a4e5e9913129,   827,  268},
      {0xe7109bfba19c0c9d,   853,  276},
      {0xac2820d9623bf429,   880,  284},
      {0x80444b5e7aa7cf85,   907,  292},
      {0xbf21e44003acdd2d,   933,  300},
      {0x8e679c2f5e44ff8f,   960,  308},
      {0xd433179d9c8cb841,   986,  316},
      {0x9e19db92b4e31ba9,  1013,  324},
  };
  static_assert(sizeof(cached_power) == 16, "records are 16 bytes");

  // k ~= ceil((-61 - e) * log10(2)), with 78913 / 2^18 standing for log10(2);
  // then the first record at or above 10^k. The products with such a power
  // have their exponent in -60 .. -34 (the digit loop relies on it).
  const int f = -61 - e;
  const int k = (f * 78913) / (1 << 18) + (f > 0 ? 1 : 0);
  const int index = (k + 307) / 8;
  // No double leads outside the table; reaching this is a broken invariant.
  if (index < 0 || index > 78) __builtin_trap();
  return kCachedPowers[index];
}

// ---- Digit generation ----

void grisu2_digit_gen(char* buffer, int& length, int& decimal_exponent, diyfp m_minus,
                      diyfp w, diyfp m_plus) noexcept {
  // M+ = p1 + p2 * 2^-s: p1 the integral part, below 2^32 because s >= 32;
  // p2 the fraction in units of 2^-s.
  const int s = -m_plus.exponent;
  const uint64_t one = uint64_t{1} << s;
  uint64_t delta = m_plus.significand - m_minus.significand;
  uint64_t distance = m_plus.significand - w.significand;
  uint32_t p1 = static_cast<uint32_t>(m_plus.significand >> s);
  uint64_t p2 = m_plus.significand & (one - 1);

  // Integral digits, most significant first, entered at p1's digit count.
  digit_state st{buffer, length, decimal_exponent, p1, p2, s, delta, distance};
  bool done;
  switch (count_digits(p1)) {
    case 10: done = integral_digits<10>(st); break;
    case 9: done = integral_digits<9>(st); break;
    case 8: done = integral_digits<8>(st); break;
    case 7: done = integral_digits<7>(st); break;
    case 6: done = integral_digits<6>(st); break;
    case 5: done = integral_digits<5>(st); break;
    case 4: done = integral_digits<4>(st); break;
    case 3: done = integral_digits<3>(st); break;
    case 2: done = integral_digits<2>(st); break;
    default: done = integral_digits<1>(st); break;
  }
  if (done) {
    length = st.length;
    decimal_exponent = st.decimal_exponent;
    return;
  }

  // Fractional digits. p2 < 2^s <= 2^60, so p2 * 10 cannot overflow; delta
  // and distance stay below p2's bound while the loop runs (delta < p2 before
  // each step), so their products cannot overflow either.
  int count = st.length;
  int m = 0;
  for (;;) {
    p2 *= 10;
    buffer[count++] = static_cast<char>('0' + (p2 >> s));
    p2 &= one - 1;
    delta *= 10;
    distance *= 10;
    ++m;
    if (p2 <= delta) break;
  }
  length = count;
  decimal_exponent = st.decimal_exponent - m;
  round_toward_value(buffer, length, distance, delta, p2, one);
}

void grisu2(char* buffer, int& length, int& decimal_exponent, diyfp m_minus, diyfp v,
            diyfp m_plus) noexcept {
  const cached_power cached = get_cached_power_for_binary_exponent(m_plus.exponent);
  const diyfp c{cached.significand, cached.binary_exponent};
  decimal_exponent = -cached.decimal_exponent;

  const diyfp w = multiply(v, c);
  const diyfp w_minus = multiply(m_minus, c);
  const diyfp w_plus = multiply(m_plus, c);

  // Each product may be off by up to one unit; shrinking the interval by one
  // unit on each side keeps every candidate strictly between the true
  // midpoints, so whatever digits come out read back to the same double.
  const diyfp lower{w_minus.significand + 1, w_minus.exponent};
  const diyfp upper{w_plus.significand - 1, w_plus.exponent};
  grisu2_digit_gen(buffer, length, decimal_exponent, lower, w, upper);
}

}  // namespace dtoa_impl

namespace {

// ---- Layout ----

// memmove and memset for the few bytes a text has (at most 17 digits to move,
// at most 15 zeros), inlined: each size class loads everything it moves
// before storing, so overlapping ranges are safe, and never touches a byte
// outside [dst, dst + n).
inline void move_short(char* dst, const char* src, size_t n) noexcept {
  if (n >= 16) {  // 16 .. 32
    char a[16], b[16];
    std::memcpy(a, src, 16);
    std::memcpy(b, src + n - 16, 16);
    std::memcpy(dst, a, 16);
    std::memcpy(dst + n - 16, b, 16);
  } else if (n >= 8) {
    char a[8], b[8];
    std::memcpy(a, src, 8);
    std::memcpy(b, src + n - 8, 8);
    std::memcpy(dst, a, 8);
    std::memcpy(dst + n - 8, b, 8);
  } else if (n >= 4) {
    char a[4], b[4];
    std::memcpy(a, src, 4);
    std::memcpy(b, src + n - 4, 4);
    std::memcpy(dst, a, 4);
    std::memcpy(dst + n - 4, b, 4);
  } else if (n > 0) {
    const char first = src[0], middle = src[n / 2], last = src[n - 1];
    dst[0] = first;
    dst[n / 2] = middle;
    dst[n - 1] = last;
  }
}

inline void fill_zeros(char* dst, size_t n) noexcept {
  static constexpr char zeros[16] = {'0', '0', '0', '0', '0', '0', '0', '0',
                                     '0', '0', '0', '0', '0', '0', '0', '0'};
  if (n >= 8) {  // 8 .. 16
    std::memcpy(dst, zeros, 8);
    std::memcpy(dst + n - 8, zeros, 8);
  } else if (n >= 4) {
    std::memcpy(dst, zeros, 4);
    std::memcpy(dst + n - 4, zeros, 4);
  } else if (n > 0) {
    dst[0] = '0';
    dst[n / 2] = '0';
    dst[n - 1] = '0';
  }
}

// Two decimal digits of 0 .. 99.
inline char* write_two_digits(char* out, int x) noexcept {
  out[0] = static_cast<char>('0' + x / 10);
  out[1] = static_cast<char>('0' + x % 10);
  return out + 2;
}

// buffer holds k digits d with value d * 10^e10. Rewrites them in place as the
// final text and returns its end. n is the position of the decimal point
// counted from the first digit.
inline char* format_digits(char* buffer, int k, int e10) noexcept {
  const int n = k + e10;

  // Integral below 10^15: the digits, the zeros, then ".0".
  if (e10 >= 0 && n <= 15) {
    fill_zeros(buffer + k, static_cast<size_t>(e10));
    buffer[n] = '.';
    buffer[n + 1] = '0';
    return buffer + n + 2;
  }
  // Point inside the digits (k > n here, or the first rule would have taken it).
  if (0 < n && n <= 15) {
    move_short(buffer + n + 1, buffer + n, static_cast<size_t>(k - n));
    buffer[n] = '.';
    return buffer + k + 1;
  }
  // 10^-4 <= value < 1: "0." and up to three zeros before the digits.
  if (-3 <= n && n <= 0) {
    move_short(buffer + 2 - n, buffer, static_cast<size_t>(k));
    buffer[0] = '0';
    buffer[1] = '.';
    fill_zeros(buffer + 2, static_cast<size_t>(-n));
    return buffer + 2 - n + k;
  }
  // Exponent form d[.ddd]e±XX.
  char* out;
  if (k == 1) {
    out = buffer + 1;
  } else {
    move_short(buffer + 2, buffer + 1, static_cast<size_t>(k - 1));
    buffer[1] = '.';
    out = buffer + 1 + k;
  }
  *out++ = 'e';
  int x = n - 1;
  if (x < 0) {
    *out++ = '-';
    x = -x;
  } else {
    *out++ = '+';
  }
  if (x < 100) return write_two_digits(out, x);
  *out++ = static_cast<char>('0' + x / 100);
  return write_two_digits(out, x % 100);
}

}  // namespace

// ---- Entry point ----

char* to_chars(char* first, const char* last, double value) noexcept {
  static_cast<void>(last);  // the caller guarantees 24 characters of room
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);

  if (bits >> 63) {
    *first++ = '-';
    bits &= ~(uint64_t{1} << 63);
  }
  if (bits == 0) {
    first[0] = '0';
    first[1] = '.';
    first[2] = '0';
    return first + 3;
  }

  using dtoa_impl::diyfp;
  const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
  const int biased_exponent = static_cast<int>(bits >> 52);
  const diyfp v = biased_exponent == 0
                      ? diyfp{fraction, -1074}
                      : diyfp{fraction + (uint64_t{1} << 52), biased_exponent - 1075};

  // Midpoints to the neighbours. Below a power of two (fraction 0) the lower
  // neighbour is half as far away, except at the smallest normal exponent,
  // where the subnormals below keep the same spacing.
  const bool lower_is_closer = fraction == 0 && biased_exponent > 1;
  const diyfp m_plus = dtoa_impl::normalize(diyfp{2 * v.significand + 1, v.exponent - 1});
  diyfp m_minus = lower_is_closer ? diyfp{4 * v.significand - 1, v.exponent - 2}
                                  : diyfp{2 * v.significand - 1, v.exponent - 1};
  // v normalises to m_plus's exponent: 2*v+1 has exactly one bit more than v.
  const diyfp w = dtoa_impl::normalize(v);
  m_minus.significand <<= (m_minus.exponent - m_plus.exponent);
  m_minus.exponent = m_plus.exponent;

  int length = 0;
  int decimal_exponent = 0;
  dtoa_impl::grisu2(first, length, decimal_exponent, m_minus, w, m_plus);
  return format_digits(first, length, decimal_exponent);
}

}  // namespace internal
}  // namespace tarnwick
