// String unescaping: the content of a JSON string, from the byte after its
// opening quote up to its closing quote, with every escape replaced by the
// bytes it stands for. Generic body: no includes, no namespace. It needs the
// kernel's string_block and copy_string_block (<kernel>/string_block.h).
//
// What the caller guarantees:
//  - the string is closed (stage 1 found its closing quote);
//  - the source stays readable one block past the closing quote, and 12
//    bytes past a backslash (TARNWICK_PADDING covers both);
//  - the destination stays writable one block past the returned pointer:
//    whole blocks are stored before the end of the string is known.
// Output never outgrows input: 2 escape bytes give 1, a \u escape of 6
// gives at most 3, a surrogate pair of 12 gives 4. Source and destination
// must not overlap.

// ---- Hex digits ----

// Four hex digits to their 16-bit value, 0xFFFFFFFF if any is not a hex
// digit. The four parts of the table occupy disjoint bits for digits, and
// 0xFFFFFFFF passes none of the range tests of the escape step, so no digit
// needs its own check.
inline uint32_t decode_hex4(const uint8_t* p) noexcept {
  const uint32_t* t = internal::digit_to_val32;
  return t[630 + p[0]] | t[420 + p[1]] | t[210 + p[2]] | t[p[3]];
}

// ---- Escape step ----

// What becomes of a \u escape of a surrogate that has no partner.
enum class unpaired_surrogate { reject, replace, keep };

// UTF-8 form of a code point at most 0x10FFFF; surrogates get the 3-byte
// form of their value (only the `keep` policy writes one).
inline uint8_t* write_code_point(uint32_t cp, uint8_t* dst) noexcept {
  if (cp < 0x80) {
    dst[0] = static_cast<uint8_t>(cp);
    return dst + 1;
  }
  if (cp < 0x800) {
    dst[0] = static_cast<uint8_t>(0xC0 | (cp >> 6));
    dst[1] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    return dst + 2;
  }
  if (cp < 0x10000) {
    dst[0] = static_cast<uint8_t>(0xE0 | (cp >> 12));
    dst[1] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
    dst[2] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    return dst + 3;
  }
  dst[0] = static_cast<uint8_t>(0xF0 | (cp >> 18));
  dst[1] = static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F));
  dst[2] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
  dst[3] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
  return dst + 4;
}

// The surrogate at src (six bytes, \uXXXX) has no partner: fail, or write
// U+FFFD or the surrogate's own 3-byte form, and consume only its six bytes.
template <unpaired_surrogate policy>
inline bool write_unpaired(uint32_t cp, const uint8_t*& src, uint8_t*& dst) noexcept {
  if (policy == unpaired_surrogate::reject) return false;
  if (policy == unpaired_surrogate::replace) {
    dst[0] = 0xEF;
    dst[1] = 0xBF;
    dst[2] = 0xBD;
    dst += 3;
  } else {
    dst = write_code_point(cp, dst);
  }
  src += 6;
  return true;
}

// At a backslash at src: replace the escape by its bytes at dst and move both
// past it. False for an invalid escape.
template <unpaired_surrogate policy>
inline bool unescape_one(const uint8_t*& src, uint8_t*& dst) noexcept {
  const uint8_t escaped = src[1];
  if (escaped != 'u') {
    const uint8_t replacement = internal::escape_replacement_table[escaped];
    if (replacement == 0) return false;
    *dst = replacement;
    src += 2;
    dst += 1;
    return true;
  }
  uint32_t cp = decode_hex4(src + 2);
  if ((cp & ~0x3FFu) == 0xD800) {
    // A high surrogate pairs only with a \u escape of a low one right after
    // it. src[7] is read only when src[6] is a backslash, which cannot be the
    // closing quote; the low half's digits may run up to three bytes past the
    // string, into the padding. Invalid digits make the subtraction wrap far
    // above 0x3FF.
    if (src[6] == '\\' && src[7] == 'u') {
      const uint32_t low = decode_hex4(src + 8) - 0xDC00;
      if (low <= 0x3FF) {
        // (high << 10) + low - 0x35F0000 = 0x10000 + (high - 0xD800) * 1024 + low
        cp = (cp << 10) + low - 0x35F0000;
        dst = write_code_point(cp, dst);
        src += 12;
        return true;
      }
    }
    return write_unpaired<policy>(cp, src, dst);
  }
  if ((cp & ~0x3FFu) == 0xDC00) return write_unpaired<policy>(cp, src, dst);
  // Anything above 0xFFFF here is the invalid-digit value.
  if (cp > 0x10FFFF) return false;
  dst = write_code_point(cp, dst);
  src += 6;
  return true;
}

// ---- Block loop ----

// Copies a block at a time and leaves the fast path only at a backslash. A
// block ends the string when its first quote comes before its first
// backslash; after an escape the next block starts right behind it,
// unaligned. The fallback's block is one byte, which makes this the plain
// byte loop.
//
// Two parts: the loop up to the first backslash is small enough to inline
// into stage 2, where most strings end without one; from the first backslash
// on, the general loop runs out of line, so that the escape step's code does
// not crowd the caller.
template <unpaired_surrogate policy>
__attribute__((noinline, cold)) uint8_t* unescape_from_backslash(const uint8_t* src,
                                                           uint8_t* dst) noexcept {
  for (;;) {
    if (!unescape_one<policy>(src, dst)) return nullptr;
    // Escapes come in runs (\r\n, a quoted word's \" pairs, text written
    // as \u escapes): one right behind the last needs no block to find it.
    if (*src == '\\') continue;
    for (;;) {
      const string_block block = copy_string_block(src, dst);
      if (((block.backslash_bits - 1) & block.quote_bits) != 0) {
        return dst + block.first_quote();
      }
      if (block.backslash_bits != 0) {
        const uint32_t at = block.first_backslash();
        src += at;
        dst += at;
        break;
      }
      src += string_block::bytes;
      dst += string_block::bytes;
    }
  }
}

template <unpaired_surrogate policy>
inline __attribute__((always_inline)) uint8_t* unescape_string(const uint8_t* src,
                                                               uint8_t* dst) noexcept {
  for (;;) {
    const string_block block = copy_string_block(src, dst);
    // With no backslash, bs - 1 is all ones and any quote ends the string.
    if (((block.backslash_bits - 1) & block.quote_bits) != 0) return dst + block.first_quote();
    if (block.backslash_bits != 0) {
      const uint32_t at = block.first_backslash();
      return unescape_from_backslash<policy>(src + at, dst + at);
    }
    src += string_block::bytes;
    dst += string_block::bytes;
  }
}

uint8_t* dom_parser_implementation::parse_string(const uint8_t* src, uint8_t* dst,
                                                 bool replace_invalid_surrogates) const noexcept {
  if (replace_invalid_surrogates) return unescape_string<unpaired_surrogate::replace>(src, dst);
  return unescape_string<unpaired_surrogate::reject>(src, dst);
}

uint8_t* dom_parser_implementation::parse_wobbly_string(const uint8_t* src,
                                                        uint8_t* dst) const noexcept {
  return unescape_string<unpaired_surrogate::keep>(src, dst);
}
