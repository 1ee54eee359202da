// The number parser, compiled once per kernel inside the kernel's namespace
// and instruction-set bracket. Generic body: no includes, no namespace of its
// own. It relies on the kernel prelude (error codes, tape words, the number
// tables and the decimal slow path of tarnwick/numbers.h) and on the kernel's
// `is_vector_kernel`.
//
// A number is scanned once. Integers are exact; a double is produced by the
// exact small-power path, then by one (rarely two) 64x64-bit multiplications
// with a 128-bit power of five, and only when neither can decide the rounding
// by the big-decimal conversion from_chars.

// The vector form of the eight-digit block needs the SSSE3/SSE4.1 intrinsics,
// which only the vector kernels' translation units declare.
#if defined(_SMMINTRIN_H_INCLUDED) || defined(__SMMINTRIN_H)
#define TARNWICK_NUMBER_VECTOR_DIGITS 1
#elif defined(TARNWICK_KERNEL_DIGIT_LAYER)
// A kernel without SSE brings its own block forms (<kernel>/digit_layer.h).
#define TARNWICK_NUMBER_VECTOR_DIGITS 2
#else
#define TARNWICK_NUMBER_VECTOR_DIGITS 0
#endif

static_assert(TARNWICK_NUMBER_VECTOR_DIGITS || !is_vector_kernel,
              "a vector kernel must include its intrinsics before the number parser");

// ---- Small helpers ----

inline __attribute__((always_inline)) bool is_digit_byte(uint8_t c) noexcept {
  return uint8_t(c - '0') <= 9;
}

inline __attribute__((always_inline)) uint64_t load_eight(const uint8_t* p) noexcept {
  uint64_t v;
  __builtin_memcpy(&v, p, sizeof(v));  // little endian: p[0] in the low byte
  return v;
}

// All eight bytes are '0'..'9': the high nibbles are all 3 and adding 6 to a
// low nibble carries into the high nibble only for bytes above '9'.
inline __attribute__((always_inline)) bool is_eight_digits(const uint8_t* p) noexcept {
  const uint64_t v = load_eight(p);
  return ((v & 0xF0F0F0F0F0F0F0F0ull) |
          (((v + 0x0606060606060606ull) >> 4) & 0x0F0F0F0F0F0F0F0Full)) ==
         0x3333333333333333ull;
}

// The eight digit bytes of v as a decimal number, the low byte most
// significant; bytes that are 0 count as leading zeros. Three
// multiply-and-mask steps combine 1, 2 and 4 digits at a time.
inline __attribute__((always_inline)) uint32_t eight_digits_word_value(uint64_t v) noexcept {
  v &= 0x0F0F0F0F0F0F0F0Full;
  v = ((v * 0xA01) >> 8) & 0x00FF00FF00FF00FFull;
  v = ((v * 0x640001) >> 16) & 0x0000FFFF0000FFFFull;
  return uint32_t((v * 0x271000000001ull) >> 32);
}

// The eight digits at p as a decimal number, first digit most significant.
// Requires is_eight_digits(p); the vector kernels read 16 bytes from p.
inline __attribute__((always_inline)) uint32_t eight_digits_value(const uint8_t* p) noexcept {
#if TARNWICK_NUMBER_VECTOR_DIGITS == 2
  if constexpr (is_vector_kernel) return eight_digits_vector(p);
#elif TARNWICK_NUMBER_VECTOR_DIGITS
  if constexpr (is_vector_kernel) {
    // Pairs of digits (x10 + 1), then pairs of pairs (x100 + 1), narrowed to
    // 16 bits, then the two halves (x10000 + 1). Bytes 8..15 are read but
    // only feed lanes that are thrown away.
    const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i digits = _mm_sub_epi8(chars, _mm_set1_epi8('0'));
    const __m128i pairs = _mm_maddubs_epi16(digits, _mm_set1_epi16(0x010A));
    const __m128i quads = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00010064));
    const __m128i narrow = _mm_packus_epi32(quads, quads);
    const __m128i eights = _mm_madd_epi16(narrow, _mm_set1_epi32(0x00012710));
    return uint32_t(_mm_cvtsi128_si32(eights));
  }
#endif
  return eight_digits_word_value(load_eight(p));
}

// ---- Digit runs ----
// The vector kernels take fraction digits a block at a time instead of one
// per loop turn: the count of leading digits of a block comes from a mask,
// their value from the block with the digits moved to its top and zeros
// below them (leading zeros change nothing), so a fraction shorter than a
// block costs no loop exit and no mispredicted branch. Appending a run of n
// digits as i * 10^n + value is the digit-by-digit accumulation
// i = 10 i + digit modulo 2^64, wrapping included.

struct digit_run {
  uint64_t value;  // the run's digits as a decimal number
  uint32_t count;  // how many leading bytes of the block are digits
};

#if TARNWICK_NUMBER_VECTOR_DIGITS == 2
inline __attribute__((always_inline)) digit_run digit_run16(const uint8_t* p) noexcept {
  const kernel_digit_run run = kernel_digit_run16(p);
  return digit_run{run.value, run.count};
}
inline __attribute__((always_inline)) digit_run digit_block16(const uint8_t* p) noexcept {
  const kernel_digit_run run = kernel_digit_block16(p);
  return digit_run{run.value, run.count};
}
#elif TARNWICK_NUMBER_VECTOR_DIGITS
// Up to sixteen digits at p; reads the sixteen bytes at p.
inline __attribute__((always_inline)) digit_run digit_run16(const uint8_t* p) noexcept {
  const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i values = _mm_sub_epi8(chars, _mm_set1_epi8('0'));
  // Digits are the bytes whose value, unsigned, is at most 9.
  const __m128i is_digit = _mm_cmpeq_epi8(_mm_min_epu8(values, _mm_set1_epi8(9)), values);
  const uint32_t digit_mask = uint32_t(_mm_movemask_epi8(is_digit));
  const uint32_t count = uint32_t(__builtin_ctz(~digit_mask));  // bit 16 up is set: at most 16
  // Move the run to the top bytes, zeros below, then pairs (x10 + 1), pairs
  // of pairs (x100 + 1), narrowed to 16 bits, then halves (x10000 + 1): two
  // eight-digit values, the first one more significant.
  const __m128i alignment =
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(internal::digit_run_alignment + count));
  const __m128i aligned = _mm_shuffle_epi8(values, alignment);
  const __m128i pairs = _mm_maddubs_epi16(aligned, _mm_set1_epi16(0x010A));
  const __m128i quads = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00010064));
  const __m128i narrow = _mm_packus_epi32(quads, quads);
  const __m128i eights = _mm_madd_epi16(narrow, _mm_set1_epi32(0x00012710));
  const uint64_t halves = uint64_t(_mm_cvtsi128_si64(eights));
  return digit_run{uint64_t(uint32_t(halves)) * 100000000 + (halves >> 32), count};
}

// The sixteen bytes at p as a decimal fraction of sixteen digits: the leading
// run of digits in place, the bytes from the first non-digit on as zeros, so
// that the value is the run's times 10^(16 - count). Unlike digit_run16 the
// value does not wait for a power of ten chosen by the count.
inline __attribute__((always_inline)) digit_run digit_block16(const uint8_t* p) noexcept {
  const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i values = _mm_sub_epi8(chars, _mm_set1_epi8('0'));
  const __m128i is_digit = _mm_cmpeq_epi8(_mm_min_epu8(values, _mm_set1_epi8(9)), values);
  const uint32_t digit_mask = uint32_t(_mm_movemask_epi8(is_digit));
  const uint32_t count = uint32_t(__builtin_ctz(~digit_mask));  // at most 16
  // The lanes before the first non-digit, by a prefix AND across lanes, so
  // that the value does not wait for the count.
  const __m128i ones = _mm_set1_epi8(-1);
  __m128i keep = _mm_and_si128(is_digit, _mm_alignr_epi8(is_digit, ones, 15));
  keep = _mm_and_si128(keep, _mm_alignr_epi8(keep, ones, 14));
  keep = _mm_and_si128(keep, _mm_alignr_epi8(keep, ones, 12));
  keep = _mm_and_si128(keep, _mm_alignr_epi8(keep, ones, 8));
  const __m128i kept = _mm_and_si128(values, keep);
  const __m128i pairs = _mm_maddubs_epi16(kept, _mm_set1_epi16(0x010A));
  const __m128i quads = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00010064));
  const __m128i narrow = _mm_packus_epi32(quads, quads);
  const __m128i eights = _mm_madd_epi16(narrow, _mm_set1_epi32(0x00012710));
  const uint64_t halves = uint64_t(_mm_cvtsi128_si64(eights));
  return digit_run{uint64_t(uint32_t(halves)) * 100000000 + (halves >> 32), count};
}
#endif

inline __attribute__((always_inline)) int leading_zeros(uint64_t v) noexcept {
  // Requires v != 0.
  return __builtin_clzll(v);
}

inline __attribute__((always_inline)) uint64_t double_bits(double d) noexcept {
  uint64_t bits;
  __builtin_memcpy(&bits, &d, sizeof(bits));
  return bits;
}

struct slow_double {
  uint64_t bits;
  bool finite;
};

// The exact conversion of the validated number text at src, and whether the
// result stays within the largest finite double (1.7976931348623157e308).
// Out of line and cold: a call left in the number parser's hot body would
// make the compiler keep the caller's loop state in memory.
__attribute__((noinline, cold)) inline slow_double slow_path_double(const uint8_t* src) noexcept {
  const double d = internal::from_chars(reinterpret_cast<const char*>(src));
  const uint64_t bits = double_bits(d);
  return slow_double{bits, (bits & 0x7FFFFFFFFFFFFFFFull) <= 0x7FEFFFFFFFFFFFFFull};
}

inline __attribute__((always_inline)) void write_number_words(uint64_t*& tape, dom::tape_tag tag,
                                                              uint64_t value) noexcept {
  tape[0] = dom::tape_word(tag);
  tape[1] = value;
  tape += 2;
}

// ---- Doubles ----

struct double_value {
  uint64_t bits;
  bool finite;  // false: the magnitude exceeds the largest finite double
};

// The double of a scanned number. `digits` is the first integer digit (src
// + 1 for a negative number), `digits_end` the byte after the last fraction
// digit; `i` holds the digits read as an integer (wrapped past 19 digits)
// and `exponent` the decimal exponent that applies to it.
//
// `bounded`: the caller knows that the digits are fewer than twenty bytes and
// that the exponent lies within the table, so steps 1 and 2 are left out;
// with a constant exponent the compiler then folds most of what remains.
// `floor_zeros`, when below 64, is the count of leading zero bits of a value
// known early, the floor, with i in [floor, 2 floor): the integer part's
// share of i (see step 5.1).
template <bool bounded>
inline __attribute__((always_inline)) double_value decimal_to_double(const uint8_t* src,
                                                                const uint8_t* digits,
                                                                const uint8_t* digits_end,
                                                                uint64_t i,
                                                                int64_t exponent,
                                                                int floor_zeros = 64) noexcept {
  const uint64_t sign_bit = uint64_t(digits != src) << 63;

  // 1. Twenty or more significant digits do not fit the accumulator: the
  // exact conversion decides. Leading zeros (and the point among them) of
  // 0.000123 are not significant.
  if (!bounded && digits_end - digits >= 20) {
    const uint8_t* lead = digits;
    while (lead < digits_end && (*lead == '0' || *lead == '.')) ++lead;
    if (digits_end - lead >= 20) {
      const slow_double slow = slow_path_double(src);
      return double_value{slow.bits, slow.finite};
    }
  }

  // 2. Exponents beyond the table: zero below it, too large above it (i has
  // at most 19 digits, so 10^-343 * i is below half the smallest subnormal).
  if (!bounded && (exponent < internal::smallest_power_of_five ||
                   exponent > internal::largest_power_of_five)) {
    if (i != 0 && exponent > internal::largest_power_of_five) return double_value{0, false};
    return double_value{sign_bit, true};
  }

  // 3. Both operands exact, so one correctly rounded operation.
  if (i < (uint64_t(1) << 53) && exponent >= -22 && exponent <= 22) {
    double d = double(i);
    if (exponent >= 0) {
      d *= internal::power_of_ten[exponent];
    } else {
      d /= internal::power_of_ten[-exponent];
    }
    return double_value{double_bits(d) | sign_bit, true};
  }

  // 4.
  if (i == 0) return double_value{sign_bit, true};

  // 5. i * 10^q through a 128-bit 5^q; the power of two goes to the exponent.
  const int64_t q = exponent;
  // 5.1 Normalise. With a floor known early, i's leading zeros are the
  // floor's or one fewer (i < 2 floor): the floor's count comes from a table,
  // both shifts are ready before i is, and one compare picks, so no bit scan
  // of i (several cycles, and several operations where the kernel has no
  // leading-zero count instruction) sits on the number's chain.
  int lz;
  uint64_t w;
  if (bounded && floor_zeros < 64) {
    // i reaches the next power of two: one leading zero fewer. With no
    // leading zero in the floor i cannot (it stays below 2^64).
    const uint64_t next_power =
        floor_zeros == 0 ? ~uint64_t(0) : uint64_t(1) << (64 - floor_zeros);
    const bool longer = i >= next_power;
    lz = floor_zeros - int(longer);
    // The shift by floor_zeros - 1 is used only when floor_zeros >= 1.
    w = longer ? i << ((floor_zeros - 1) & 63) : i << floor_zeros;
  } else {
    lz = leading_zeros(i);
    w = i << lz;
  }
  const uint64_t* const row =
      internal::power_of_five_128 + 2 * (q - internal::smallest_power_of_five);
  const unsigned __int128 first_product = (unsigned __int128)w * row[0];
  uint64_t hi = uint64_t(first_product >> 64);
  uint64_t lo = uint64_t(first_product);
  // 5.3 Only when the bits below the kept 55 are all ones can the low word
  // of the power change them; with at most 19 digits one more product is
  // always enough.
  if (__builtin_expect((hi & 0x1FF) == 0x1FF, 0)) {
    const unsigned __int128 second_product = (unsigned __int128)w * row[1];
    const uint64_t carry_in = uint64_t(second_product >> 64);
    lo += carry_in;
    if (lo < carry_in) hi++;
  }
  // 5.4 The 54 bits below the leading one (one for rounding).
  const int upper = int(hi >> 63);
  uint64_t m = hi >> (9 + upper);
  // 5.5 floor(q * log2(10)) by a fixed-point multiply (arithmetic shift).
  const int64_t p2 = ((217706 * q) >> 16) - lz + upper;

  if (p2 <= -1086) {
    // 5.6 Subnormal: shift to the fixed exponent, round half up; a carry into
    // bit 52 makes the smallest normal number by itself.
    if (p2 <= -1149) return double_value{sign_bit, true};
    m >>= (-p2 - 1085);
    m += m & 1;
    return double_value{sign_bit | (m >> 1), true};
  }
  // 5.7 Exactly halfway (possible only for small |q|, where the product is
  // exact): round to even instead of up.
  if (q >= -4 && q <= 23 && lo <= 1 && (m & 3) == 1 && (m << (9 + upper)) == hi) {
    m &= ~uint64_t(1);
  }
  m += m & 1;
  // 5.8 m >> 1 has its leading one at bit 52, or is 2^53 when rounding
  // carried out: adding it to the exponent field one below the final one
  // lets that carry raise the exponent and clear the fraction by itself.
  const uint64_t bits = (uint64_t(p2 + 1085) << 52) + (m >> 1);
  if (__builtin_expect(bits >= 0x7FF0000000000000ull, 0)) {
    const slow_double slow = slow_path_double(src);
    return double_value{slow.bits, slow.finite};
  }
  return double_value{sign_bit | bits, true};
}

// ---- The number parser ----

// Parses the number whose first byte is src, reading in place: the bytes after
// the number must be readable for at least 16 bytes past a '.' and up to the
// first byte that cannot continue the number (the input's padding guarantees
// both). Writes two tape words (tag, value), or one tag_big_integer word plus
// a string record at string_pos.
//
// `in_number_run`: the caller is a loop over a run of numbers (an array of
// coordinates, a matrix row), where the short fraction's own copy of the
// conversion pays for itself. Elsewhere in the walk the larger body would
// cost the walk's registers more than it gains, so it is left out.
template <bool in_number_run = false>
inline __attribute__((always_inline)) error_code parse_number_value(
    const uint8_t* const src, bool keep_big_integers, uint64_t*& tape, uint8_t* string_base,
    uint8_t*& string_pos) noexcept {
  // 1. Sign.
  const bool negative = (src[0] == '-');
  const uint8_t* const digits = src + (negative ? 1 : 0);
  const uint8_t* p = digits;

  // 2. Integer part, accumulated in 64 bits that wrap on overflow; the digit
  // count decides later whether the value is trustworthy. Ids and other long
  // integers take eight digits per step (i * 10^8 + block wraps exactly as
  // eight single steps would), tested for only when the third byte is a
  // digit, which leaves the parts of one or two digits the cost of a byte
  // compare; the rest is a byte loop: short integer parts are of repeating
  // length, so its exit is well predicted and the fraction's load can start
  // before the loop has ended (a branch-free count from a mask was measured
  // slower: the fraction's address then waits for it).
  uint64_t i = 0;
  if (is_digit_byte(p[2]) && is_eight_digits(p)) {
    i = eight_digits_value(p);
    p += 8;
    if (is_eight_digits(p)) {
      i = i * 100000000 + eight_digits_value(p);
      p += 8;
    }
  }
  // The digit's value is kept from the test that found it.
  for (uint8_t digit = uint8_t(*p - '0'); digit <= 9; digit = uint8_t(*p - '0')) {
    i = 10 * i + digit;
    ++p;
  }
  const int64_t integer_digits = p - digits;
  if (integer_digits == 0) return NUMBER_ERROR;
  if (integer_digits > 1 && digits[0] == '0') return NUMBER_ERROR;

  // ---- Integers ----
  // Neither '.' nor an exponent: the common case of indexes, counts and ids
  // is decided before any of the double's state exists.
  if (*p != '.' && (*p | 0x20) != 'e') {
    // 5. Tested on every path, after the value's words are written.
    const bool bad_follower = internal::structural_or_whitespace_negated[*p] != 0;
    const int64_t longest = negative ? 19 : 20;
    if (integer_digits < longest) {
      if (i >= (uint64_t(1) << 63)) {
        // Only a positive 19-digit number gets here.
        write_number_words(tape, dom::tag_uint64, i);
      } else {
        write_number_words(tape, dom::tag_int64, negative ? 0 - i : i);
      }
      return bad_follower ? NUMBER_ERROR : SUCCESS;
    }
    if (integer_digits == longest) {
      if (negative) {
        if (i <= (uint64_t(1) << 63)) {
          write_number_words(tape, dom::tag_int64, 0 - i);  // 2^63 gives INT64_MIN
          return bad_follower ? NUMBER_ERROR : SUCCESS;
        }
      } else if (digits[0] == '1' && i >= (uint64_t(1) << 63)) {
        // 20 digits fit only from 10^19 to 2^64 - 1: they start with '1', and
        // those of 2^64 and more wrap to below 2^63. The others are big.
        write_number_words(tape, dom::tag_uint64, i);
        return bad_follower ? NUMBER_ERROR : SUCCESS;
      }
    }
    // A big integer: kept as its text when asked for.
    if (!keep_big_integers) return BIGINT_ERROR;
    const uint32_t length = uint32_t(p - src);
    __builtin_memcpy(string_pos, &length, sizeof(length));
    __builtin_memcpy(string_pos + sizeof(length), src, length);
    string_pos[sizeof(length) + length] = 0;
    *tape++ = dom::tape_word(dom::tag_big_integer, uint64_t(string_pos - string_base));
    string_pos += sizeof(length) + length + 1;
    return bad_follower ? NUMBER_ERROR : SUCCESS;
  }

  // 3. Fraction, into the same accumulator.
  int64_t exponent = 0;
  if (*p == '.') {
    ++p;
    const uint8_t* const fraction = p;
#if TARNWICK_NUMBER_VECTOR_DIGITS
    if constexpr (is_vector_kernel) {
      // Sixteen digits in one step, without a branch on where the fraction
      // ends. Longer fractions are rare (and past 19 significant digits the
      // value comes from the slow path anyway): their rest goes digit by
      // digit, which also keeps reads within sixteen bytes of the '.'.
      if (integer_digits <= 3) {
        // The common coordinate or measurement: the integer part times
        // 10^16 plus the sixteen-digit block stays below 10^19, so the
        // exponent is -16 whatever the fraction's length, and the
        // accumulator never waits for a power of ten picked by the count.
        const digit_run block = digit_block16(p);
        if (block.count == 0) return NUMBER_ERROR;
        // i lies in [i * 10^16, 2 i * 10^16) when the integer part is not
        // 0, since the block is below 10^16: that share's leading zeros.
        const int share_zeros = internal::integer_share_zeros.zeros[i];
        i = i * 10000000000000000ull + block.value;
        p += block.count;
        // The usual end: no exponent and at most 15 fraction digits, so at
        // most 19 digit bytes and the exponent a constant. The conversion
        // of this case is its own inlined copy, without the range steps.
        if (in_number_run && block.count < 16 && (*p | 0x20) != 'e') {
          const uint8_t follower = *p;
          const double_value d =
              decimal_to_double<true>(src, digits, p, i, -16, share_zeros);
          write_number_words(tape, dom::tag_double, d.bits);
          return internal::structural_or_whitespace_negated[follower] != 0 ? NUMBER_ERROR
                                                                            : SUCCESS;
        }
        exponent = -16;
        if (block.count == 16) {
          while (is_digit_byte(*p)) {
            i = 10 * i + uint64_t(*p - '0');
            ++p;
          }
          exponent = -(p - fraction);
        }
      } else {
        const digit_run run = digit_run16(p);
        if (run.count == 0) return NUMBER_ERROR;
        i = i * internal::integer_power_of_ten[run.count] + run.value;
        p += run.count;
        if (run.count == 16) {
          while (is_digit_byte(*p)) {
            i = 10 * i + uint64_t(*p - '0');
            ++p;
          }
        }
        exponent = -(p - fraction);
      }
    } else
#endif
    {
      if (is_eight_digits(p)) {
        i = i * 100000000 + eight_digits_value(p);
        p += 8;
      }
      while (is_digit_byte(*p)) {
        i = 10 * i + uint64_t(*p - '0');
        ++p;
      }
      if (p == fraction) return NUMBER_ERROR;
      exponent = -(p - fraction);
      // The short coordinate as the vector kernels see it: scaled to
      // sixteen fraction digits (still below 10^19), the same value with
      // the constant exponent, so the same conversion without range steps.
      if (in_number_run && integer_digits <= 3 && exponent > -16 && (*p | 0x20) != 'e') {
        const uint8_t follower = *p;
        i *= internal::integer_power_of_ten[16 + exponent];
        const double_value d = decimal_to_double<true>(src, digits, p, i, -16);
        write_number_words(tape, dom::tag_double, d.bits);
        return internal::structural_or_whitespace_negated[follower] != 0 ? NUMBER_ERROR
                                                                          : SUCCESS;
      }
    }
  }
  const uint8_t* const digits_end = p;

  // 4. Exponent. More than 18 significant exponent digits saturate at
  // 10^18 - 1: far outside every double, and safe to add to the fraction
  // count without overflow.
  if ((*p | 0x20) == 'e') {
    ++p;
    bool negative_exponent = false;
    if (*p == '-') {
      negative_exponent = true;
      ++p;
    } else if (*p == '+') {
      ++p;
    }
    const uint8_t* const exponent_digits = p;
    uint64_t x = 0;
    while (is_digit_byte(*p)) {
      x = 10 * x + uint64_t(*p - '0');
      ++p;
    }
    const int64_t exponent_length = p - exponent_digits;
    if (exponent_length == 0) return NUMBER_ERROR;
    if (exponent_length > 18) {
      const uint8_t* significant = exponent_digits;
      while (*significant == '0') ++significant;
      if (p - significant > 18) x = 999999999999999999ull;
    }
    exponent += negative_exponent ? -int64_t(x) : int64_t(x);
  }
  const uint8_t follower = *p;

  // ---- Doubles ----
  const double_value d = decimal_to_double<false>(src, digits, digits_end, i, exponent);
  write_number_words(tape, dom::tag_double, d.bits);
  if (!d.finite) return NUMBER_ERROR;
  // 5.
  return internal::structural_or_whitespace_negated[follower] != 0 ? NUMBER_ERROR : SUCCESS;
}

// A document that is one number: the input may end right after it, so the
// number is parsed from a private copy followed by 64 spaces. `remaining` is
// the count of input bytes from src to the end of the whole input.
inline __attribute__((always_inline)) error_code parse_root_number_value(
    const uint8_t* src, size_t remaining, bool keep_big_integers, uint64_t*& tape,
    uint8_t* string_base, uint8_t*& string_pos) noexcept {
  constexpr size_t spaces = 64;
  uint8_t* const copy = internal::allocate_number_copy(remaining + spaces);
  if (copy == nullptr) return MEMALLOC;
  __builtin_memcpy(copy, src, remaining);
  __builtin_memset(copy + remaining, 0x20, spaces);
  const error_code result =
      parse_number_value(copy, keep_big_integers, tape, string_base, string_pos);
  internal::release_number_copy(copy);
  return result;
}

// ---- Entry points for the test programs ----
// Plain pointers (not functions), so that tests can declare them without any
// instruction-set attribute; see generic/number_parsing_test_hooks.h.

inline error_code parse_number_for_test_body(const uint8_t* src, bool keep_big_integers,
                                             uint64_t*& tape, uint8_t* string_base,
                                             uint8_t*& string_pos) noexcept {
  return parse_number_value<true>(src, keep_big_integers, tape, string_base, string_pos);
}
inline error_code parse_root_number_for_test_body(const uint8_t* src, size_t remaining,
                                                  bool keep_big_integers, uint64_t*& tape,
                                                  uint8_t* string_base,
                                                  uint8_t*& string_pos) noexcept {
  return parse_root_number_value(src, remaining, keep_big_integers, tape, string_base,
                                 string_pos);
}
inline uint32_t eight_digits_for_test_body(const uint8_t* p) noexcept {
  return is_eight_digits(p) ? eight_digits_value(p) : UINT32_MAX;
}

extern error_code (*const parse_number_for_test)(const uint8_t*, bool, uint64_t*&, uint8_t*,
                                                 uint8_t*&) noexcept;
extern error_code (*const parse_root_number_for_test)(const uint8_t*, size_t, bool, uint64_t*&,
                                                      uint8_t*, uint8_t*&) noexcept;
extern uint32_t (*const eight_digits_for_test)(const uint8_t*) noexcept;

error_code (*const parse_number_for_test)(const uint8_t*, bool, uint64_t*&, uint8_t*,
                                          uint8_t*&) noexcept = &parse_number_for_test_body;
error_code (*const parse_root_number_for_test)(const uint8_t*, size_t, bool, uint64_t*&,
                                               uint8_t*, uint8_t*&) noexcept =
    &parse_root_number_for_test_body;
uint32_t (*const eight_digits_for_test)(const uint8_t*) noexcept = &eight_digits_for_test_body;

#undef TARNWICK_NUMBER_VECTOR_DIGITS
