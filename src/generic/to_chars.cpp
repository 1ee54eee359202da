// Shortest round-trip text for doubles.
//
// The digits are the shortest decimal that reads back to the same double,
// and of several such the one nearest the exact value (the even one on an
// exact tie). Every decimal inside the double's rounding interval (the
// midpoints to its neighbours; the midpoints themselves when the significand
// is even, since reading rounds a tie to even) reads back to it. The search
// scales the interval by a power of ten 10^-k chosen so that its width lies
// in [1, 10): then at most one multiple of ten lies inside, and when one does
// it is the only candidate one digit shorter; otherwise the integer below or
// above the scaled value is the answer, whichever lies inside and nearer.
//
// Nearly every double (all but those just above a power of two) takes one
// product: the same search at a scale a hundred times finer, where the
// upper bound alone, the interval's width and two parity checks settle it
// (shortest_decimal_even_spacing). The lopsided intervals above a power of
// two scale each bound: one 128-bit product per bound, taken from a 126-bit
// power of ten that is a little too large and kept as floor plus a sticky
// bit (rounding to odd). The sticky bit keeps every comparison with an even
// integer exact: an inexact product can never equal one. The margin of the
// power is far below the distance of any scaled bound from the nearest
// integer, so the rounded products compare exactly like the true ones.
//
// The text is written straight into its final layout from the digits as one
// integer: digits are not stored and then moved, which would stall on loads
// that span several recent small stores.
//
// Grisu2 (grisu2, grisu2_digit_gen) stays for the digit-generator interface
// of the header; to_chars does not use it, since it is sometimes one digit
// longer than needed.
//
// Plain baseline code: no allocation, no locale, no library calls. Sixteen
// digits at a time use SSE2 where it is the baseline (x86-64).

#include "tarnwick/to_chars.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "generic/number_tables.h"
#include "generic/shortest_powers.h"
#include "generic/to_chars_room.h"
#include "write/json_text.h"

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

// Number of decimal digits of a value below 2^32 (at least 1): the bit
// length times log10(2) (1233 / 4096) is the count or one less, and one
// comparison settles which. No branches: the counts of consecutive doubles
// are unrelated.
inline int count_digits(uint32_t n) noexcept {
  const int bits = 32 - __builtin_clz(n | 1);
  const int guess = (bits * 1233) >> 12;
  return guess + ((n | 1) >= integer_power_of_ten[guess] ? 1 : 0);
}

// Writes v < 10^count as exactly `count` digits, leading zeros included,
// four digits per division step from the end.
inline void write_fixed(char* out, uint64_t v, int count) noexcept {
  char* p = out + count;
  while (count >= 4) {
    const uint64_t q = v / 10000;
    const uint32_t r = static_cast<uint32_t>(v - 10000 * q);
    const uint32_t high = r / 100;
    p -= 4;
    std::memcpy(p, digit_pairs.text + 2 * high, 2);
    std::memcpy(p + 2, digit_pairs.text + 2 * (r - 100 * high), 2);
    v = q;
    count -= 4;
  }
  if (count >= 2) {
    const uint64_t q = v / 100;
    p -= 2;
    std::memcpy(p, digit_pairs.text + 2 * (v - 100 * q), 2);
    v = q;
    count -= 2;
  }
  if (count == 1) p[-1] = static_cast<char>('0' + v);
}

// How many times the last digit moves down: one unit at a time while the
// candidate stays inside the interval (rest never passes delta) and gets
// closer to w, whose distance from the upper end is `distance`. The
// comparisons are ordered so that no subtraction wraps: delta - rest is
// formed only once rest <= delta holds (the caller guarantees it), and
// rest + unit <= delta < 2^64 from the second test on. The digit never goes
// below 0: had it room for that, the cut one place further left would
// already have been inside the interval.
inline uint64_t steps_toward_value(uint64_t distance, uint64_t delta, uint64_t rest,
                                   uint64_t unit) noexcept {
  uint64_t steps = 0;
  while (rest < distance && delta - rest >= unit &&
         (rest + unit < distance || distance - rest > rest + unit - distance)) {
    ++steps;
    rest += unit;
  }
  return steps;
}

// Decimal places of the fraction that the interval's width covers at most:
// the smallest m with delta * 10^m >= 2^s. With 2^bits <= delta < 2^(bits+1)
// the answer lies between (s - bits - 1) * log10(2) and (s - bits) *
// log10(2), rounded up: the upper end (78914 / 2^18 is just above log10(2),
// so it is never low) or one less. delta is at least 2^8 (the neighbours of
// a double are 2^-53 of it apart, scaled to 64 bits), so m is at most 16.
inline int places_covering(uint64_t delta, int s) noexcept {
  const int bits = 63 - __builtin_clzll(delta);
  const int m = ((s - bits) * 78914 + (1 << 18) - 1) >> 18;
  if (m <= 1) return 1;
  const unsigned __int128 one = static_cast<unsigned __int128>(1) << s;
  int r = m;
  while (r > 1 && static_cast<unsigned __int128>(delta) * integer_power_of_ten[r - 1] >= one) --r;
  return r;
}

// The digits of one double: `high` (high_count digits) followed by `low`
// (low_count digits, leading zeros included), minus `steps` in the last
// digit, times 10^exponent.
struct digits_found {
  uint64_t high;
  uint64_t low;
  int high_count;
  int low_count;
  uint64_t steps;
  int exponent;  // added to the cached power's exponent
};

// The digit search on values scaled by the cached power: the three share one
// exponent in -60 .. -34 and m_minus < m_plus.
//
// M+ = p1 + p2 * 2^-s: p1 the integral part, below 2^32 because s >= 32
// (and at least 4: M+ has bit 62 or 63 set and s <= 60); p2 the fraction in
// units of 2^-s. The digits are those of M+ itself, cut at the first place
// where what is cut off (the rest) is at most delta = M+ - M-; cutting
// further right only makes the rest smaller, so a few tests find the place.
inline digits_found find_digits(diyfp m_minus, diyfp w, diyfp m_plus) noexcept {
  const int s = -m_plus.exponent;
  const uint64_t one = uint64_t{1} << s;
  const uint64_t delta = m_plus.significand - m_minus.significand;
  const uint64_t distance = m_plus.significand - w.significand;
  const uint32_t p1 = static_cast<uint32_t>(m_plus.significand >> s);
  const uint64_t p2 = m_plus.significand & (one - 1);
  const int n = count_digits(p1);

  if (p2 <= delta) {
    // The number ends in the integral part, after its digit at place 10^j
    // for the largest j (n - 1 .. 0) whose rest (p1 mod 10^j) * 2^s + p2 is
    // at most delta. When delta - p2 is below 2^s (nearly always) that rest
    // must be p2 alone: j counts p1's trailing zeros.
    const uint64_t budget = (delta - p2) >> s;
    int j = 0;
    if (budget == 0) {
      uint32_t q = p1;
      while (j < n - 1 && q % 10 == 0) {
        q /= 10;
        ++j;
      }
    } else {
      j = n - 1;
      while (j > 0 && p1 % integer_power_of_ten[j] > budget) --j;
    }
    const uint64_t place = integer_power_of_ten[j];
    const uint64_t rest = (static_cast<uint64_t>(p1 % place) << s) + p2;
    return digits_found{p1 / place, 0, n - j, 0,
                        steps_toward_value(distance, delta, rest, place << s), j};
  }

  // Every integral digit, then m fractional ones: the smallest m at which
  // the rest (p2 * 10^m) mod 2^s is at most delta * 10^m. At the m where
  // delta * 10^m first reaches 2^s every rest qualifies; the answer is that
  // m or, when the remainder happens to be small, a little less.
  int m = places_covering(delta, s);
  while (m > 1) {
    const uint64_t rest = (p2 * integer_power_of_ten[m - 1]) & (one - 1);
    if (rest > delta * integer_power_of_ten[m - 1]) break;  // delta * 10^(m-1) < 2^s: no overflow
    --m;
  }
  // p2 * 10^m < 2^s * 10^m, so the m digits p2 * 10^m >> s are below 10^m;
  // delta * 10^m < 10 * 2^s <= 10 * 2^60 fits in 64 bits, and distance <= delta.
  const unsigned __int128 scaled = static_cast<unsigned __int128>(p2) * integer_power_of_ten[m];
  const uint64_t rest = static_cast<uint64_t>(scaled) & (one - 1);
  return digits_found{p1, static_cast<uint64_t>(scaled >> s), n, m,
                      steps_toward_value(distance * integer_power_of_ten[m], delta * integer_power_of_ten[m],
                                         rest, one),
                      -m};
}

// The scaled boundaries of a double's value and its interval, and the power
// of ten they were scaled by.
struct scaled_boundaries {
  diyfp lower;
  diyfp w;
  diyfp upper;
  int decimal_exponent;
};

inline scaled_boundaries scale(diyfp m_minus, diyfp v, diyfp m_plus) noexcept {
  const cached_power cached = get_cached_power_for_binary_exponent(m_plus.exponent);
  const diyfp c{cached.significand, cached.binary_exponent};
  const diyfp w = multiply(v, c);
  const diyfp w_minus = multiply(m_minus, c);
  const diyfp w_plus = multiply(m_plus, c);
  // Each product may be off by up to one unit; shrinking the interval by one
  // unit on each side keeps every candidate strictly between the true
  // midpoints, so whatever digits come out read back to the same double.
  return scaled_boundaries{diyfp{w_minus.significand + 1, w_minus.exponent}, w,
                           diyfp{w_plus.significand - 1, w_plus.exponent},
                           -cached.decimal_exponent};
}

// Appends the digits as text at buffer[length] and counts them.
inline void append_digits(char* buffer, int& length, const digits_found& d) noexcept {
  write_fixed(buffer + length, d.high, d.high_count);
  write_fixed(buffer + length + d.high_count, d.low, d.low_count);
  length += d.high_count + d.low_count;
  buffer[length - 1] = static_cast<char>(buffer[length - 1] - static_cast<char>(d.steps));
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
  const digits_found d = find_digits(m_minus, w, m_plus);
  append_digits(buffer, length, d);
  decimal_exponent += d.exponent;
}

void grisu2(char* buffer, int& length, int& decimal_exponent, diyfp m_minus, diyfp v,
            diyfp m_plus) noexcept {
  const scaled_boundaries b = scale(m_minus, v, m_plus);
  decimal_exponent = b.decimal_exponent;
  grisu2_digit_gen(buffer, length, decimal_exponent, b.lower, b.w, b.upper);
}

}  // namespace dtoa_impl

namespace {

// ---- Shortest digits ----

// A decimal digits * 10^exponent.
struct shortest_result {
  uint64_t digits;
  int exponent;
  int count;  // of digits
};

// Number of decimal digits of v (1 <= v < 10^19): the bit length times
// log10(2) (1233 / 4096) is the count or one less; one comparison settles it.
inline int count_digits64(uint64_t v) noexcept {
  const int bits = 64 - __builtin_clzll(v | 1);
  const int guess = (bits * 1233) >> 12;
  return guess + (v >= integer_power_of_ten[guess] ? 1 : 0);
}

// g * cp / 2^127 rounded to odd: the integer part, its lowest bit set when
// the fraction is not zero. g is a product of the true power and (1 + less
// than 2^-125), so the product exceeds the true value by less than 2^-65;
// the fraction is read to 63 bits only, so that excess on an integral true
// value does not count. A true fraction is never that close to 0 or 1 for
// the values a double can give, so it keeps its integer part and reads as
// not zero.
inline uint64_t scale_to_odd(shortest::power_126 g, uint64_t cp) noexcept {
  const unsigned __int128 low = static_cast<unsigned __int128>(g.low) * cp;
  const unsigned __int128 high =
      static_cast<unsigned __int128>(g.high) * cp + static_cast<uint64_t>(low >> 64);
  const uint64_t fraction = static_cast<uint64_t>(high) & ((uint64_t{1} << 63) - 1);
  return static_cast<uint64_t>(high >> 63) | (fraction != 0 ? 1u : 0u);
}

// 5^-n modulo 2^64.
constexpr uint64_t inverse_of_power_of_five(int n) {
  uint64_t r = 1;
  for (int i = 0; i < n; ++i) r *= 0xCCCCCCCCCCCCCCCDull;  // 5 * this = 1 mod 2^64
  return r;
}

// Divides d by 10^n when it is a multiple: with y = d * 5^-n mod 2^64, d is
// a multiple of 10^n exactly when y's low n bits are zero and y / 2^n (then
// the quotient) is at most (2^64 - 1) / 10^n, one comparison after rotating
// the low bits to the top.
template <int n>
inline void drop_zeros(uint64_t& d, int& exponent) noexcept {
  constexpr uint64_t inverse = inverse_of_power_of_five(n);
  constexpr uint64_t bound = ~uint64_t{0} / integer_power_of_ten[n];
  const uint64_t y = d * inverse;
  const uint64_t r = (y >> n) | (y << (64 - n));
  if (r <= bound) {
    d = r;
    exponent += n;
  }
}

// The shortest nearest decimal of c * 2^q (c > 0); `closer_below` when the
// neighbour below is half as far as the one above (c = 2^52 at a power of
// two, other than the smallest normal exponent).
inline shortest_result shortest_decimal(uint64_t c, int q, bool closer_below) noexcept {
  // The interval's width is 2^q (3/4 of it below a power of two); scaled by
  // 10^-k it lies in [1, 10).
  const int k = closer_below ? shortest::floor_log10_three_quarters_pow2(q)
                             : shortest::floor_log10_pow2(q);
  // g * cp / 2^127 = 4 * v * 10^-k for cp = 4c * 2^h (2 <= h <= 6).
  const int h = q + shortest::floor_log2_pow10(-k) + 2;
  const shortest::power_126 g = shortest::power_of_ten_126(-k);

  // Four times the value and its interval's bounds, scaled by 10^-k.
  const uint64_t cb = c << 2;
  const uint64_t vb = scale_to_odd(g, cb << h);
  const uint64_t vb_low = scale_to_odd(g, (cb - (closer_below ? 1 : 2)) << h);
  const uint64_t vb_high = scale_to_odd(g, (cb + 2) << h);
  // An odd significand does not keep the midpoints (a tie reads as the even
  // neighbour): the bounds are then open.
  const uint64_t open = c & 1;

  // One digit shorter: the multiple of ten below or above the value. The
  // interval is narrower than ten, so at most one of them is inside, and
  // each lies on its side of the value, so one bound decides.
  const uint64_t s = vb >> 2;
  const uint64_t s10 = s / 10;
  const bool below_in = vb_low + open <= (s10 * 10) << 2;
  const bool above_in = ((s10 * 10 + 10) << 2) + open <= vb_high;
  const bool shorter = below_in | above_in;

  // Otherwise the integer below or above the value: at least one is inside
  // (the interval is at least one wide), neither ends in zero (that would
  // be a multiple of ten), and where both are inside the nearer wins, the
  // even one on a tie. 4s + 2 is the midpoint, times four.
  const uint64_t t = s + 1;
  const bool s_in = vb_low + open <= s << 2;
  const bool t_in = (t << 2) + open <= vb_high;
  const uint64_t middle = (s << 2) + 2;
  const bool take_t = (!s_in) | (t_in & ((vb > middle) | ((vb == middle) & ((s & 1) != 0))));

  // Arithmetic, not branches (which the compiler would otherwise make of
  // these choices): which case applies is a coin toss from one double to
  // the next.
  shortest_result d{s + static_cast<uint64_t>(take_t), k, 0};
  const uint64_t shorter_digits = s10 + static_cast<uint64_t>(!below_in);
  const uint64_t use_shorter = uint64_t{0} - static_cast<uint64_t>(shorter);
  d.digits ^= (d.digits ^ shorter_digits) & use_shorter;
  d.exponent += static_cast<int>(shorter);
  // Only a shorter result can end in more zeros (up to fifteen more: its
  // digits are below 10^16); that is rare enough for a branch.
  if (__builtin_expect(d.digits % 10 == 0, 0)) {
    drop_zeros<8>(d.digits, d.exponent);
    drop_zeros<4>(d.digits, d.exponent);
    drop_zeros<2>(d.digits, d.exponent);
    drop_zeros<1>(d.digits, d.exponent);
  }
  d.count = count_digits64(d.digits);
  return d;
}

// The same search with one product for the common case: every double but
// those just above a power of two, whose interval is lopsided.
//
// Scaled by 10^-k with k = floor(log10(2^q)) - 2, the interval is between
// 100 and 1000 units wide. z is its upper bound there, floor(z) read from
// the top of one 192-bit product of (2c + 1) * 2^beta and the rounded-up
// power G(-k), and delta its width (the power's top word shifted). A
// multiple of 1000 inside is the only candidate that is shorter at the
// coarser scale; it is the one below z, and z - that = r + z's fraction is
// inside exactly when r < delta, or r == delta and the lower bound's
// fraction settles it. Otherwise the answer is the hundred nearest the
// value: the value scaled is z - delta / 2, so (r - delta / 2 + 50) / 100
// hundreds are added to the thousands' tenfold, one too many when the
// division was exact and the value's integer part has the other parity
// (the remainder only guessed it), and rounded to even on an exact tie.
// The rounding up of G is too small to move any floor or parity this reads
// (for every exponent a double has, and the low 64 bits of the fraction
// suffice to tell a true integer), which is what makes one product enough.
struct parity_result {
  bool odd;      // the integer part of the scaled value is odd
  bool integer;  // the scaled value is an integer
};

// The parity and integrality of n * 2^(e - 1) * 10^-k from n (2c - 1 or 2c)
// and the same power, out of the low 128 bits of the 192-bit product.
inline parity_result scaled_parity(uint64_t n, shortest::power_128 g, int beta) noexcept {
  const unsigned __int128 high = static_cast<unsigned __int128>(n) * g.high;
  const unsigned __int128 low = static_cast<unsigned __int128>(n) * g.low;
  const uint64_t mid = static_cast<uint64_t>(high) + static_cast<uint64_t>(low >> 64);
  const uint64_t bottom = static_cast<uint64_t>(low);
  return parity_result{((mid >> (64 - beta)) & 1) != 0,
                       ((mid << beta) | (bottom >> (64 - beta))) == 0};
}

// Strips the trailing zeros of d > 0 (up to 31), adding them to the exponent.
inline void drop_all_zeros(uint64_t& d, int& exponent) noexcept {
  drop_zeros<16>(d, exponent);
  drop_zeros<8>(d, exponent);
  drop_zeros<4>(d, exponent);
  drop_zeros<2>(d, exponent);
  drop_zeros<1>(d, exponent);
}

__attribute__((always_inline)) inline shortest_result shortest_decimal_even_spacing(uint64_t c, int q) noexcept {
  const int minus_k = shortest::floor_log10_pow2(q) - 2;
  const shortest::power_128 g = shortest::power_of_ten_128(-minus_k);
  const int beta = q + shortest::floor_log2_pow10(-minus_k);  // 6 .. 9
  const uint32_t delta = static_cast<uint32_t>(g.high >> (63 - beta));
  const uint64_t two_c = c << 1;
  // The top 128 bits of the 192-bit product: floor(z) and whether z is an integer.
  const uint64_t u = (two_c | 1) << beta;
  const unsigned __int128 top = static_cast<unsigned __int128>(u) * g.high +
                                static_cast<uint64_t>((static_cast<unsigned __int128>(u) * g.low) >> 64);
  const uint64_t z = static_cast<uint64_t>(top >> 64);
  const bool z_integer = static_cast<uint64_t>(top) == 0;
  // An even significand keeps the midpoints: the interval is closed.
  const bool closed = (c & 1) == 0;

  uint64_t thousands = z / 1000;
  uint32_t r = static_cast<uint32_t>(z - 1000 * thousands);
  if (r < delta) {
    if (!(r == 0 && z_integer && !closed)) {
      shortest_result d{thousands, minus_k + 3, 0};
      if (__builtin_expect(d.digits % 10 == 0, 0)) drop_all_zeros(d.digits, d.exponent);
      d.count = count_digits64(d.digits);
      return d;
    }
    // z itself is the multiple, and the open bound excludes it.
    --thousands;
    r = 1000;
  } else if (r == delta) {
    const parity_result x = scaled_parity(two_c - 1, g, beta);
    if (x.odd || (x.integer && closed)) {
      shortest_result d{thousands, minus_k + 3, 0};
      if (__builtin_expect(d.digits % 10 == 0, 0)) drop_all_zeros(d.digits, d.exponent);
      d.count = count_digits64(d.digits);
      return d;
    }
  }

  // The hundred nearest the value.
  const uint32_t dist = r - (delta >> 1) + 50;
  const bool guessed_odd = ((dist ^ 50) & 1) != 0;
  const uint32_t hundreds = dist / 100;
  uint64_t digits = thousands * 10 + hundreds;
  if (dist == hundreds * 100) {
    const parity_result y = scaled_parity(two_c, g, beta);
    if (y.odd != guessed_odd) {
      --digits;
    } else if (y.integer) {
      digits -= digits & 1;
    }
  }
  // The value is c times the width, which is 1 to 10 at this scale: a
  // normal significand (2^52 <= c < 2^53) gives 16 or 17 digits.
  const int count = c >> 52 ? 16 + (digits >= 10000000000000000ull ? 1 : 0) : count_digits64(digits);
  return shortest_result{digits, minus_k + 2, count};
}

// ---- Layout ----

// memset for the few zeros a text has (at most 15), inlined.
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

// ---- Digits to text ----

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the digit words are stored with their first digit in the lowest byte");

// The eight digits of x < 10^8 as one word, first digit lowest.
inline uint64_t eight_digits(uint64_t x) noexcept {
  return eight_digits_ascii(static_cast<uint32_t>(x));
}

inline void store8(char* out, uint64_t w) noexcept { std::memcpy(out, &w, 8); }

// Writes x < 10^m as exactly m digits (1 <= m <= 16), leading zeros
// included, touching no byte outside out[0, m).
inline void write_digits(char* out, uint64_t x, int m) noexcept {
  if (m > 8) {
    // The first m - 8 digits widened to eight by trailing zeros, then the
    // last eight over the widening.
    const uint64_t high = x / 100000000;
    store8(out, eight_digits(high * integer_power_of_ten[16 - m]));
    store8(out + m - 8, eight_digits(x - 100000000 * high));
    return;
  }
  const uint64_t w = eight_digits(x * integer_power_of_ten[8 - m]);
  // The first m bytes of w, in two overlapping stores.
  if (m >= 4) {
    const uint32_t first = static_cast<uint32_t>(w);
    const uint32_t last = static_cast<uint32_t>(w >> (8 * (m - 4)));
    std::memcpy(out, &first, 4);
    std::memcpy(out + m - 4, &last, 4);
  } else if (m >= 2) {
    const uint16_t first = static_cast<uint16_t>(w);
    const uint16_t last = static_cast<uint16_t>(w >> (8 * (m - 2)));
    std::memcpy(out, &first, 2);
    std::memcpy(out + m - 2, &last, 2);
  } else {
    out[0] = static_cast<char>(w);
  }
}

// floor(v / 10^f) for v < 10^17 and 1 <= f <= 16, by one multiplication:
// the reciprocal 2^(64+s) / 10^f rounded up, with 2^s <= 10^f, is too large
// by less than 1, so the product is above v / 10^f by less than
// v / 2^(64+s) < 10^17 / (2^63 * 10^f), below the 10^-f that separates
// v / 10^f from the next integer.
struct reciprocal {
  uint64_t multiplier;
  int shift;  // 64 + s
};

struct reciprocal_table {
  reciprocal entry[17];
  constexpr reciprocal_table() : entry() {
    for (int f = 1; f <= 16; ++f) {
      const uint64_t p = integer_power_of_ten[f];
      int s = 0;
      while ((uint64_t{2} << s) <= p) ++s;
      const unsigned __int128 numerator = static_cast<unsigned __int128>(1) << (64 + s);
      entry[f] = reciprocal{static_cast<uint64_t>(numerator / p) + 1, 64 + s};
    }
  }
};
inline constexpr reciprocal_table reciprocals{};

inline uint64_t divide_by_power_of_ten(uint64_t v, int f) noexcept {
  const reciprocal r = reciprocals.entry[f];
  return static_cast<uint64_t>((static_cast<unsigned __int128>(v) * r.multiplier) >> r.shift);
}

// The eight digits of a < 10^8 and then the eight of b < 10^8 as sixteen
// characters, the first lowest. With SSE2 (the x86-64 baseline) both halves
// go through the steps of eight_digits side by side in one register: 10^4s
// in 32-bit lanes, 100s in 16-bit lanes, 10s in bytes (x / 10^4 as
// x * 0xD1B71759 >> 45 for 32-bit x, y / 100 as y * 5243 >> 19 for y < 10^4,
// z / 10 as z * 6554 >> 16 for z < 100).
#if defined(__SSE2__)
inline __m128i sixteen_digits_vector(uint64_t a, uint64_t b) noexcept {
  const __m128i x = _mm_set_epi64x(static_cast<int64_t>(b), static_cast<int64_t>(a));
  const __m128i q4 = _mm_srli_epi64(_mm_mul_epu32(x, _mm_set1_epi32(static_cast<int>(0xD1B71759u))), 45);
  const __m128i r4 = _mm_sub_epi32(x, _mm_mul_epu32(q4, _mm_set1_epi32(10000)));
  const __m128i y = _mm_or_si128(q4, _mm_slli_epi64(r4, 32));
  // The compiler would turn the two multiplications by 100 and 10 into
  // five shifts and adds each; one multiplication is cheaper, so the
  // constants are hidden from it.
  __m128i hundred = _mm_set1_epi16(100);
  __m128i ten = _mm_set1_epi16(10);
  __asm__("" : "+x"(hundred), "+x"(ten));
  const __m128i q2 = _mm_srli_epi16(_mm_mulhi_epu16(y, _mm_set1_epi16(5243)), 3);
  const __m128i r2 = _mm_sub_epi16(y, _mm_mullo_epi16(q2, hundred));
  const __m128i z = _mm_or_si128(q2, _mm_slli_epi32(r2, 16));
  const __m128i q1 = _mm_mulhi_epu16(z, _mm_set1_epi16(6554));
  const __m128i r1 = _mm_sub_epi16(z, _mm_mullo_epi16(q1, ten));
  return _mm_or_si128(_mm_or_si128(q1, _mm_slli_epi16(r1, 8)), _mm_set1_epi8('0'));
}
#endif

inline unsigned __int128 sixteen_digits(uint64_t a, uint64_t b) noexcept {
#if defined(__SSE2__)
  const __m128i d = sixteen_digits_vector(a, b);
  const uint64_t low = static_cast<uint64_t>(_mm_cvtsi128_si64(d));
  const uint64_t high = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(d, d)));
  return (static_cast<unsigned __int128>(high) << 64) | low;
#else
  return (static_cast<unsigned __int128>(eight_digits(b)) << 64) | eight_digits(a);
#endif
}

// The same sixteen characters stored at out.
inline void store_sixteen_digits(char* out, uint64_t a, uint64_t b) noexcept {
#if defined(__SSE2__)
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), sixteen_digits_vector(a, b));
#else
  store8(out, eight_digits(a));
  store8(out + 8, eight_digits(b));
#endif
}

// The digits of v < 10^17 as seventeen characters T[0..16], leading zeros
// included: T[0] in `top`, T[1..16] in `rest` (first character lowest).
// Where a text has nine digits or more, its parts are cut from these by
// shifts and written as whole words, in an order in which each later store
// covers what an earlier one wrote too much.
struct digit_string {
  uint64_t top;           // T[0]
  unsigned __int128 rest;  // T[1..16]

  explicit digit_string(uint64_t v) noexcept {
    // Both quotients straight from v, side by side.
    const uint64_t high = v / 100000000;
    const uint64_t first = v / 10000000000000000;
    top = '0' + first;
    rest = sixteen_digits(high - 100000000 * first, v - 100000000 * high);
  }
  // T[i .. i + 7], 0 <= i <= 8.
  uint64_t word_from(int i) const noexcept {
    if (i == 0) return top | static_cast<uint64_t>(rest << 8);
    return static_cast<uint64_t>(rest >> (8 * (i - 1)));
  }
  // T[i .. i + 7], 1 <= i <= 9.
  uint64_t word_after_first(int i) const noexcept {
    return static_cast<uint64_t>(rest >> (8 * (i - 1)));
  }
  // T[9 .. 16].
  uint64_t last_word() const noexcept { return static_cast<uint64_t>(rest >> 64); }
  // T[i], 0 <= i <= 15.
  char at(int i) const noexcept {
    return static_cast<char>(((rest << 8) | top) >> (8 * i));
  }
};

// Writes the k digits of v (below 10^k, k <= 17), worth v * 10^e10, as the
// final text at out and returns its end, each layout written in place from
// the integer.
__attribute__((always_inline)) inline char* format_integer(char* out, uint64_t v, int k, int e10) noexcept {
  const int n = k + e10;
  // Integral below 10^15: the digits, the zeros, then ".0".
  if (e10 >= 0 && n <= 15) {
    write_digits(out, v, k);
    fill_zeros(out + k, static_cast<size_t>(e10));
    out[n] = '.';
    out[n + 1] = '0';
    return out + n + 2;
  }
  // Point inside the digits (k > n here, or the first rule would have taken it).
  if (0 < n && n <= 15) {
    const int f = k - n;
    if (k >= 15 && n <= 4) {
      // The fraction's f digits (11 .. 16) as the last of sixteen, stored so
      // that they end the text; the integral part (below 10^4, by digit
      // pairs) and the point then go over the leading zeros before them.
      // Nothing is written before out (k >= 15) or past the end.
      const uint64_t integral = divide_by_power_of_ten(v, f);
      const uint64_t fraction = v - integral * integer_power_of_ten[f];
      const uint64_t high = fraction / 100000000;
      store_sixteen_digits(out + k - 15, high, fraction - 100000000 * high);
      const uint32_t i = static_cast<uint32_t>(integral);
      const uint32_t hundreds = i / 100;
      // The last two digits end at out + n; a leading one or two go before.
      char pair[2];
      std::memcpy(pair, digit_pairs.text + 2 * (i - 100 * hundreds), 2);
      if (n == 1) {
        out[0] = pair[1];
      } else {
        std::memcpy(out + n - 2, pair, 2);
        if (n == 3) out[0] = static_cast<char>('0' + hundreds);
        if (n == 4) std::memcpy(out, digit_pairs.text + 2 * hundreds, 2);
      }
      out[n] = '.';
      return out + k + 1;
    }
    if (n <= 8 && f >= 8) {
      // T[z ..] holds the k digits (z = 17 - k >= 0, z + n >= 1): eight
      // from the first (the integral part and more), the point over the
      // ninth byte or before, then the fraction's first eight and its last
      // eight, which end it exactly.
      const digit_string t(v);
      const int z = 17 - k;
      store8(out, t.word_from(z));
      out[n] = '.';
      store8(out + n + 1, t.word_after_first(z + n));
      store8(out + k - 7, t.last_word());
      return out + k + 1;
    }
    if (k == 7 || k == 8) {
      // Seven or eight digits (0 < n < k): the text, point included, in a
      // 128-bit word, written as its first eight bytes and its last eight.
      const uint64_t w = eight_digits(v) >> (8 * (8 - k));
      const uint64_t keep = (uint64_t{1} << (8 * n)) - 1;
      const unsigned __int128 text =
          (w & keep) | (static_cast<uint64_t>('.') << (8 * n)) |
          (static_cast<unsigned __int128>(w & ~keep) << 8);
      store8(out, static_cast<uint64_t>(text));
      store8(out + k - 7, static_cast<uint64_t>(text >> (8 * (k - 7))));
      return out + k + 1;
    }
    const uint64_t high = divide_by_power_of_ten(v, f);
    write_digits(out, high, n);
    out[n] = '.';
    write_digits(out + n + 1, v - high * integer_power_of_ten[f], f);
    return out + k + 1;
  }
  // 10^-4 <= value < 1: "0." and up to three zeros before the digits.
  if (-3 <= n && n <= 0) {
    out[0] = '0';
    out[1] = '.';
    fill_zeros(out + 2, static_cast<size_t>(-n));
    if (k >= 9) {
      const digit_string t(v);
      // The first eight and the last eight, and for seventeen the one
      // between.
      store8(out + 2 - n, t.word_from(17 - k));
      if (k == 17) store8(out + 2 - n + 8, t.word_from(8));
      store8(out + 2 - n + k - 8, t.last_word());
    } else {
      write_digits(out + 2 - n, v, k);
    }
    return out + 2 - n + k;
  }
  // Exponent form d[.ddd]e±XX.
  char* p;
  if (k >= 15) {
    // The other k - 1 digits (14 .. 16) as the last of sixteen, stored so
    // that they end the mantissa; the first digit and the point go over the
    // leading zeros before them.
    const uint64_t first = divide_by_power_of_ten(v, k - 1);
    const uint64_t others = v - first * integer_power_of_ten[k - 1];
    const uint64_t high = others / 100000000;
    store_sixteen_digits(out + k - 15, high, others - 100000000 * high);
    out[0] = static_cast<char>('0' + first);
    out[1] = '.';
    p = out + k + 1;
  } else if (k >= 9) {
    // The first digit, the point, then the other k - 1 (eight or more): the
    // first eight of them and the last eight.
    const digit_string t(v);
    const int z = 17 - k;
    out[0] = t.at(z);
    out[1] = '.';
    store8(out + 2, t.word_after_first(z + 1));
    store8(out + k - 7, t.last_word());
    p = out + k + 1;
  } else if (k == 1) {
    out[0] = static_cast<char>('0' + v);
    p = out + 1;
  } else {
    const uint64_t first = divide_by_power_of_ten(v, k - 1);
    out[0] = static_cast<char>('0' + first);
    out[1] = '.';
    write_digits(out + 2, v - first * integer_power_of_ten[k - 1], k - 1);
    p = out + k + 1;
  }
  // The exponent's sign and magnitude by arithmetic: random doubles have
  // either sign as often. '+' + 2 is '-'.
  const int e = n - 1;
  const int negative = e < 0 ? 1 : 0;
  const int x = (e ^ -negative) + negative;
  p[0] = 'e';
  p[1] = static_cast<char>('+' + 2 * negative);
  // Two or three exponent digits without a branch: the hundreds digit
  // first, then the last two after it, or over it when there is none.
  const int wide = x >= 100 ? 1 : 0;
  p[2] = static_cast<char>('0' + x / 100);
  std::memcpy(p + 2 + wide, digit_pairs.text + 2 * (x % 100), 2);
  return p + 4 + wide;
}

// For a point after the first n characters of a word (1 <= n <= 7): the
// mask of those characters and the point in the place after them.
struct point_mask {
  uint64_t keep;
  uint64_t point;
};

struct point_mask_table {
  point_mask entry[8];
  constexpr point_mask_table() : entry() {
    for (int n = 1; n < 8; ++n) {
      entry[n] = point_mask{(uint64_t{1} << (8 * n)) - 1, static_cast<uint64_t>('.') << (8 * n)};
    }
  }
};
inline constexpr point_mask_table point_masks{};

// The sixteen digits of a and then b (each below 10^8) stored at out; the
// first eight characters are also returned as a word, first lowest, and
// with `count_zeros` how many of the sixteen at the end are zeros.
template <bool count_zeros>
inline uint64_t store_sixteen_digits_keep_first(char* out, uint64_t a, uint64_t b, int& zeros) noexcept {
#if defined(__SSE2__)
  const __m128i d = sixteen_digits_vector(a, b);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), d);
  if (count_zeros) {
    // Bit i of the mask is set where character i is a zero; the zeros at
    // the end are the ones at its top (a and b are not both zero).
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(d, _mm_set1_epi8('0'))));
    zeros = __builtin_clz(~(mask << 16));
  }
  return static_cast<uint64_t>(_mm_cvtsi128_si64(d));
#else
  const uint64_t first = eight_digits(a);
  const uint64_t last = eight_digits(b);
  store8(out, first);
  store8(out + 8, last);
  if (count_zeros) {
    // Characters that differ from '0' are not zero bytes after the xor; the
    // last of them is the highest.
    const uint64_t x = last ^ 0x3030303030303030ull;
    zeros = x != 0 ? __builtin_clzll(x) / 8 : 8 + __builtin_clzll(first ^ 0x3030303030303030ull) / 8;
  }
  return first;
#endif
}

// The texts the search below leaves to the general layout, out of line:
// inlined there too, format_integer made to_chars itself slower.
__attribute__((noinline)) char* format_integer_out_of_line(char* out, uint64_t v, int k, int e10) noexcept {
  return format_integer(out, v, k, e10);
}

// The rare outcomes of the search below, the long way.
__attribute__((noinline)) char* format_even_spacing_slowly(char* out, uint64_t c, int q) noexcept {
  const shortest_result d = shortest_decimal_even_spacing(c, q);
  return format_integer(out, d.digits, d.count, d.exponent);
}

// The digit search of shortest_decimal_even_spacing and the text in one, for
// a normal significand c: the answer is the thousands t (15 or 16 digits at
// this scale, from a normal c) or t followed by one more digit, the hundred
// nearest the value. Both share their first digits and the place of the
// point, so the text is written from t's sixteen digits whichever it is,
// without a branch on the choice (a coin toss from one double to the next)
// and without a second division to split the digits. Whatever is rare (a
// remainder of zero or equal to the width, a tie between hundreds) goes the
// long way.
//
// A shorter answer may end in zeros: the text with every digit of t is cut
// before them, which is the same text. So this needs room: the caller has
// 24 writable characters at out and does not mind what lies after the text.
// (Without room, dropping the zeros first and laying out what is left, or
// sending such answers the long way, made the whole slower than
// shortest_decimal_even_spacing and format_integer on a mix with many
// short texts: the choice is another coin toss.)
inline char* write_even_spacing_in_room(char* out, uint64_t c, int q) noexcept {
  const int minus_k = shortest::floor_log10_pow2(q) - 2;
  const shortest::power_128 g = shortest::power_128_table[-minus_k - shortest::first_power_128];
  const int beta = q + shortest::floor_log2_pow10(-minus_k);  // 6 .. 9
  const uint32_t delta = static_cast<uint32_t>(g.high >> (63 - beta));
  const uint64_t u = ((c << 1) | 1) << beta;
  const unsigned __int128 top = static_cast<unsigned __int128>(u) * g.high +
                                static_cast<uint64_t>((static_cast<unsigned __int128>(u) * g.low) >> 64);
  const uint64_t z = static_cast<uint64_t>(top >> 64);

  const uint64_t thousands = z / 1000;
  const uint64_t high = z / 100000000000;  // thousands / 10^8, in parallel
  const uint32_t r = static_cast<uint32_t>(z - 1000 * thousands);
  const bool shorter = r < delta;
  const uint32_t dist = r - (delta >> 1) + 50;
  const uint32_t hundreds = dist / 100;
  // Rare: r is 0 or delta (their product, below 10^6, is zero), or dist a
  // multiple of 100 (a tie, which matters only when not shorter; it is
  // rare either way, so it is not checked).
  const bool rare = (r * (r - delta) == 0) | (dist == hundreds * 100);
  if (__builtin_expect(rare, 0)) return format_even_spacing_slowly(out, c, q);

  // Integers rather than choices from here on, so that the compiler keeps
  // them free of branches.
  // (Pointer-sized: they end up in addresses.)
  const ptrdiff_t more = static_cast<ptrdiff_t>(!shorter);                               // the hundreds digit follows
  const ptrdiff_t wide = static_cast<ptrdiff_t>(thousands >= 1000000000000000ull);  // thousands has 16 digits
  const ptrdiff_t length = 15 + wide;                                                    // of thousands
  const ptrdiff_t n = length + minus_k + 3;  // digits before the point
  // One to seven digits before the point, or the exponent form (from 10^15
  // on, or below 10^-4), whose mantissa is the same text with one digit
  // before the point. Each has its own copy: one shared, with the choices
  // by arithmetic, was 5% slower on the first.
  //
  // The sixteen digits of thousands (one leading zero for fifteen) end at
  // out + length, the hundreds digit after them; the digits before the
  // point, the point and the next ones, eight bytes at out, go over the
  // rest. length >= 15, so nothing is written before out. k digits (the
  // zeros at the end count only for a shorter answer).
  if (__builtin_expect(static_cast<uint64_t>(n - 1) < 7u, 1)) {
    int zeros = 0;
    const uint64_t first =
        store_sixteen_digits_keep_first<true>(out + length - 15, high, thousands - 100000000 * high, zeros);
    out[length + 1] = static_cast<char>('0' + hundreds);
    const uint64_t w = first >> (8 - 8 * wide);
    const point_mask m = point_masks.entry[n];
    store8(out, (w & m.keep) | m.point | ((w & ~m.keep) << 8));
    const ptrdiff_t k = length + more - (static_cast<ptrdiff_t>(zeros) & (more - 1));
    // The text ends after the last digit or, when they end before the
    // point, after ".0": at the larger of k + 1 and n + 2.
    const ptrdiff_t end = k + 1 > n + 2 ? k + 1 : n + 2;
    return out + end;
  }
  if ((n > 15) | (n < -3)) {
    int zeros = 0;
    const uint64_t first =
        store_sixteen_digits_keep_first<true>(out + length - 15, high, thousands - 100000000 * high, zeros);
    out[length + 1] = static_cast<char>('0' + hundreds);
    const uint64_t w = first >> (8 - 8 * wide);
    store8(out, (w & 0xFF) | (static_cast<uint64_t>('.') << 8) | ((w & ~uint64_t{0xFF}) << 8));
    const ptrdiff_t k = length + more - (static_cast<ptrdiff_t>(zeros) & (more - 1));
    // The mantissa ends after its last digit, or at the point for a single
    // digit; the exponent goes there, as in format_integer. At most
    // out + 18 + 5 characters in all, within the room.
    char* p = out + k + (k > 1 ? 1 : 0);
    const int e = static_cast<int>(n - 1);
    const int negative = e < 0 ? 1 : 0;
    const int x = (e ^ -negative) + negative;
    p[0] = 'e';
    p[1] = static_cast<char>('+' + 2 * negative);
    const int three = x >= 100 ? 1 : 0;
    p[2] = static_cast<char>('0' + x / 100);
    std::memcpy(p + 2 + three, digit_pairs.text + 2 * (x % 100), 2);
    return p + 4 + three;
  }
  uint64_t digits = shorter ? thousands : thousands * 10 + hundreds;
  int exponent = minus_k + 3 - more;
  if (shorter && __builtin_expect(digits % 10 == 0, 0)) drop_all_zeros(digits, exponent);
  return format_integer_out_of_line(out, digits, count_digits64(digits), exponent);
}

inline char* write_shortest_in_room(char* first, uint64_t bits) noexcept {
  // The sign without a branch: signs of neighbouring numbers are often
  // unrelated. The '-' is overwritten by the text when there is no sign.
  *first = '-';
  first += bits >> 63;
  bits &= ~(uint64_t{1} << 63);
  if (bits == 0) {
    first[0] = '0';
    first[1] = '.';
    first[2] = '0';
    return first + 3;
  }

  const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
  const int biased_exponent = static_cast<int>(bits >> 52);
  if (__builtin_expect(biased_exponent == 0, 0)) return format_even_spacing_slowly(first, fraction, -1074);
  const int q = biased_exponent - 1075;
  const uint64_t c = fraction | (uint64_t{1} << 52);
  // Below a power of two the neighbour below is half as far away, except at
  // the smallest normal exponent, where the subnormals keep the spacing.
  if (__builtin_expect(fraction == 0 && biased_exponent > 1, 0)) {
    const shortest_result d = shortest_decimal(c, q, true);
    return format_integer_out_of_line(first, d.digits, d.count, d.exponent);
  }
  return write_even_spacing_in_room(first, c, q);
}

}  // namespace

// ---- Entry point ----

char* to_chars(char* first, const char* last, double value) noexcept {
  static_cast<void>(last);  // the caller guarantees 24 characters of room
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);

  // The sign without a branch: signs of neighbouring numbers are often
  // unrelated. The '-' is overwritten by the text when there is no sign.
  *first = '-';
  first += bits >> 63;
  bits &= ~(uint64_t{1} << 63);
  if (bits == 0) {
    first[0] = '0';
    first[1] = '.';
    first[2] = '0';
    return first + 3;
  }

  const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
  const int biased_exponent = static_cast<int>(bits >> 52);
  uint64_t c;
  int q;
  if (biased_exponent == 0) {
    c = fraction;
    q = -1074;
  } else {
    c = fraction | (uint64_t{1} << 52);
    q = biased_exponent - 1075;
  }
  // Below a power of two the neighbour below is half as far away, except at
  // the smallest normal exponent, where the subnormals keep the spacing.
  const bool closer_below = fraction == 0 && biased_exponent > 1;
  const shortest_result d = __builtin_expect(closer_below, 0) ? shortest_decimal(c, q, true)
                                                              : shortest_decimal_even_spacing(c, q);
  return format_integer(first, d.digits, d.count, d.exponent);
}

char* to_chars_in_room(char* first, double value) noexcept {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return write_shortest_in_room(first, bits);
}

char* to_chars_in_room(char* first, uint64_t bits) noexcept { return write_shortest_in_room(first, bits); }

}  // namespace internal
}  // namespace tarnwick
