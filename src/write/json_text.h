#ifndef TARNWICK_WRITE_JSON_TEXT_H
#define TARNWICK_WRITE_JSON_TEXT_H

// The pieces of JSON text that every writer of the library shares, so that
// the compact writer, the streaming writer and the formatter cannot drift
// apart: the string escaper (which bytes take an escape, and the escape's
// text) and the integer writer. Doubles go through to_chars.
//
// Baseline code: SSE2 is part of every x86-64 processor; elsewhere the scans
// fall back to eight bytes at a time.

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "generic/number_tables.h"

namespace tarnwick {
namespace internal {

// ---- Strings ----

// 1 for the bytes a JSON string cannot hold as they are: 0x00..0x1F, the
// quotation mark and the backslash.
extern const uint8_t json_needs_escape[256];

// Per control byte: the length of its escape text (2 or 6), then the text,
// zero padded.
extern const char json_escape_text[32][8];

// Writes the escape of byte `c` (a control byte, '"' or '\\') at `out`,
// which has room for six bytes, and returns its length.
inline size_t write_escape(char* out, unsigned char c) noexcept {
  if (c == '"' || c == '\\') {
    out[0] = '\\';
    out[1] = static_cast<char>(c);
    return 2;
  }
  // The entry's text is padded to seven bytes: copy six, keep its length.
  const char* entry = json_escape_text[c];
  std::memcpy(out, entry + 1, 6);
  return static_cast<size_t>(entry[0]);
}

// Bit 7 of byte i is set when byte i of `word` (little-endian) is a control
// byte, a quotation mark or a backslash. Exact per byte: no carry crosses a
// byte boundary.
inline uint64_t escape_flags8(uint64_t word) noexcept {
  constexpr uint64_t ones = 0x0101010101010101ull;
  constexpr uint64_t high = 0x8080808080808080ull;
  constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
  // Below 0x20: the high bit is clear and the low seven bits stay below
  // 0x20, so adding 0x60 does not reach bit 7.
  const uint64_t control = ~(((word & low7) + ones * 0x60) | word) & high;
  const uint64_t q = word ^ (ones * 0x22);
  const uint64_t quote = ~(((q & low7) + low7) | q) & high;
  const uint64_t b = word ^ (ones * 0x5C);
  const uint64_t backslash = ~(((b & low7) + low7) | b) & high;
  return control | quote | backslash;
}

// Copies the sixteen bytes at `from` to `to` (both with room for them) and
// returns a bit per byte, the first byte lowest, set for the bytes that need
// an escape. SSE2 where the processor has it as its baseline (every x86-64),
// two eight-byte words elsewhere.
inline uint32_t copy16_escape_mask(char* to, const uint8_t* from) noexcept {
#if defined(__SSE2__)
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), bytes);
  // Unsigned bytes up to 0x1F are those the minimum with 0x1F leaves alone.
  const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x1F)), bytes);
  const __m128i special = _mm_or_si128(control, _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(0x22)),
                                                             _mm_cmpeq_epi8(bytes, _mm_set1_epi8(0x5C))));
  return static_cast<uint32_t>(_mm_movemask_epi8(special));
#else
  uint64_t first, second;
  std::memcpy(&first, from, 8);
  std::memcpy(&second, from + 8, 8);
  std::memcpy(to, &first, 8);
  std::memcpy(to + 8, &second, 8);
  // Bit 7 of each byte gathered into one byte: the multiplier moves byte
  // i's bit to bit 56 + i, and no two partial products meet.
  constexpr uint64_t gather = 0x0102040810204080ull;
  const uint64_t a = ((escape_flags8(first) >> 7) * gather) >> 56;
  const uint64_t b = ((escape_flags8(second) >> 7) * gather) >> 56;
  return static_cast<uint32_t>(a | (b << 8));
#endif
}

// Copies `n` bytes that do not overlap; short runs (keys, most strings)
// without a call.
inline void copy_bytes(char* to, const void* from, size_t n) noexcept {
  const char* src = static_cast<const char*>(from);
  if (n >= 8 && n <= 16) {
    uint64_t a, b;
    std::memcpy(&a, src, 8);
    std::memcpy(&b, src + n - 8, 8);
    std::memcpy(to, &a, 8);
    std::memcpy(to + n - 8, &b, 8);
  } else if (n >= 4 && n < 8) {
    uint32_t a, b;
    std::memcpy(&a, src, 4);
    std::memcpy(&b, src + n - 4, 4);
    std::memcpy(to, &a, 4);
    std::memcpy(to + n - 4, &b, 4);
  } else if (n < 4) {
    for (size_t i = 0; i < n; ++i) to[i] = src[i];
  } else {
    std::memcpy(to, src, n);
  }
}

// The position of the first byte at or after `from` that needs an escape,
// or `n`. Sixteen bytes a step with SSE2 (part of every x86-64), then eight,
// then one; never reads past `n`.
inline size_t next_escape(const unsigned char* p, size_t from, size_t n) noexcept {
  size_t i = from;
#if defined(__SSE2__)
  const __m128i top_control = _mm_set1_epi8(0x1F);
  const __m128i quote = _mm_set1_epi8(0x22);
  const __m128i backslash = _mm_set1_epi8(0x5C);
  while (i + 16 <= n) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    // Unsigned bytes up to 0x1F are those the minimum with 0x1F leaves alone.
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, top_control), bytes);
    const __m128i special = _mm_or_si128(
        control, _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(special));
    if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(mask));
    i += 16;
  }
#endif
  while (i + 8 <= n) {
    uint64_t word;
    std::memcpy(&word, p + i, 8);
    const uint64_t flags = escape_flags8(word);
    if (flags != 0) return i + static_cast<size_t>(__builtin_ctzll(flags) >> 3);
    i += 8;
  }
  if (i == n) return n;
  // Fewer than eight bytes are left. The eight bytes that end the text
  // cover them; flags of the bytes before `i` are masked off.
  if (n >= 8) {
    uint64_t word;
    std::memcpy(&word, p + n - 8, 8);
    const unsigned before = static_cast<unsigned>(i - (n - 8));
    const uint64_t flags = escape_flags8(word) & (~uint64_t{0} << (8 * before));
    if (flags == 0) return n;
    return n - 8 + static_cast<size_t>(__builtin_ctzll(flags) >> 3);
  }
  // A text shorter than eight bytes: from its start, two four-byte windows
  // (the first four and the last four bytes) cover it.
  if (i == 0 && n >= 4) {
    uint32_t first, last;
    std::memcpy(&first, p, 4);
    std::memcpy(&last, p + n - 4, 4);
    const uint64_t flags = escape_flags8(uint64_t{first} | (uint64_t{last} << 32));
    if (flags == 0) return n;
    const size_t at = static_cast<size_t>(__builtin_ctzll(flags) >> 3);
    return at < 4 ? at : n - 8 + at;
  }
  while (i < n && !json_needs_escape[p[i]]) ++i;
  return i;
}

// ---- Integers ----

// The eight decimal digits of x < 10^8 as ASCII, the first digit in the
// lowest byte, with no table and no dependent division: the halves of
// x / 10^4 side by side in 32-bit lanes, each split into 100s in 16-bit
// lanes, each of those into 10s in bytes. The lane products never reach the
// next lane (10486 * 9999 < 2^27, 103 * 99 < 2^14), and 10486 / 2^20 and
// 103 / 2^10 divide by 100 and 10 exactly in these ranges.
//
// Each split puts the quotient q in the low lane and the remainder r in the
// high one as (v << s) + q * (1 - d * 2^s), which is q + ((v - d * q) << s):
// one multiplication and one addition instead of forming d * q, subtracting
// and merging (the arithmetic is linear, so it holds lane by lane while
// every lane's result stays inside its lane).
inline uint64_t eight_digits_ascii(uint32_t x) noexcept {
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
                "the digit word is stored with its first digit in the lowest byte");
  const uint64_t high = x / 10000;
  uint64_t v = (static_cast<uint64_t>(x) << 32) + high * (1 - (uint64_t{10000} << 32));
  const uint64_t hundreds = ((v * 10486) >> 20) & 0x0000007F0000007Full;
  v = (v << 16) + hundreds * (1 - (uint64_t{100} << 16));
  const uint64_t tens = ((v * 103) >> 10) & 0x000F000F000F000Full;
  v = (v << 8) + tens * (1 - (uint64_t{10} << 8));
  return v | 0x3030303030303030ull;
}

// Writes the N digits of v < 10^N at out: the last eight of eight or more
// as one word, the rest four per division step from the end. N is a
// constant, so there is no loop to exit.
template <unsigned N>
inline void fixed_digits(char* out, uint64_t v) noexcept {
  if constexpr (N >= 8) {
    const uint64_t q = v / 100000000;
    const uint64_t text = eight_digits_ascii(static_cast<uint32_t>(v - 100000000 * q));
    std::memcpy(out + N - 8, &text, 8);
    fixed_digits<N - 8>(out, q);
  } else if constexpr (N >= 4) {
    const uint64_t q = v / 10000;
    const uint32_t r = static_cast<uint32_t>(v - 10000 * q);
    const uint32_t high = r / 100;
    std::memcpy(out + N - 4, digit_pairs.text + 2 * high, 2);
    std::memcpy(out + N - 2, digit_pairs.text + 2 * (r - 100 * high), 2);
    fixed_digits<N - 4>(out, q);
  } else if constexpr (N >= 2) {
    const uint64_t q = v / 100;
    std::memcpy(out + N - 2, digit_pairs.text + 2 * (v - 100 * q), 2);
    fixed_digits<N - 2>(out, q);
  } else if constexpr (N == 1) {
    out[0] = static_cast<char>('0' + v);
  }
}

template <unsigned N>
inline char* digits_of(char* out, uint64_t v) noexcept {
  fixed_digits<N>(out, v);
  return out + N;
}

// Writes the decimal digits of v (1 to 20 of them) at out and returns the
// end. The digit count is found by comparisons rather than arithmetic: the
// position of the next value then hangs on predicted branches instead of a
// chain of dependent operations, and integers of one field tend to have the
// same length.
inline char* write_uint64(char* out, uint64_t v) noexcept {
  if (v < 100000000ull) {
    if (v < 10000ull) {
      if (v < 100ull) return v < 10ull ? digits_of<1>(out, v) : digits_of<2>(out, v);
      return v < 1000ull ? digits_of<3>(out, v) : digits_of<4>(out, v);
    }
    if (v < 1000000ull) return v < 100000ull ? digits_of<5>(out, v) : digits_of<6>(out, v);
    return v < 10000000ull ? digits_of<7>(out, v) : digits_of<8>(out, v);
  }
  if (v < 10000000000000000ull) {
    if (v < 1000000000000ull) {
      if (v < 10000000000ull) {
        return v < 1000000000ull ? digits_of<9>(out, v) : digits_of<10>(out, v);
      }
      return v < 100000000000ull ? digits_of<11>(out, v) : digits_of<12>(out, v);
    }
    if (v < 100000000000000ull) {
      return v < 10000000000000ull ? digits_of<13>(out, v) : digits_of<14>(out, v);
    }
    return v < 1000000000000000ull ? digits_of<15>(out, v) : digits_of<16>(out, v);
  }
  if (v < 1000000000000000000ull) {
    return v < 100000000000000000ull ? digits_of<17>(out, v) : digits_of<18>(out, v);
  }
  return v < 10000000000000000000ull ? digits_of<19>(out, v) : digits_of<20>(out, v);
}

// The same for the signed integer whose two's complement bits are `bits`
// (up to 20 characters with the sign).
inline char* write_int64(char* out, uint64_t bits) noexcept {
  // The magnitude of a negative value, INT64_MIN included, in unsigned
  // arithmetic.
  if (static_cast<int64_t>(bits) < 0) {
    *out++ = '-';
    bits = 0 - bits;
  }
  return write_uint64(out, bits);
}

}  // namespace internal
}  // namespace tarnwick

#endif
