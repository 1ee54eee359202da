// The icelake string block: one 64-byte step of the unescaper's copy loop.
// Included inside the kernel's bracket, after simd.h. With
// TARNWICK_EMULATE_AVX512 the same step is done in plain code that yields the
// same stores and masks.

// The 64 bytes at src, already stored at dst, and where backslashes and
// quotes sit among them (bit i for byte i).
struct string_block {
  static constexpr uint32_t bytes = 64;
  uint64_t backslash_bits;
  uint64_t quote_bits;
  uint32_t first_backslash() const noexcept {
    return static_cast<uint32_t>(__builtin_ctzll(backslash_bits));
  }
  uint32_t first_quote() const noexcept { return static_cast<uint32_t>(__builtin_ctzll(quote_bits)); }
};

#if defined(TARNWICK_EMULATE_AVX512)

// Load all 64 bytes first, as the vector load does, then store them.
inline string_block copy_string_block(const uint8_t* src, uint8_t* dst) noexcept {
  uint8_t block[64];
  for (uint32_t i = 0; i < 64; i++) block[i] = src[i];
  uint64_t bs = 0;
  uint64_t q = 0;
  for (uint32_t i = 0; i < 64; i++) {
    dst[i] = block[i];
    bs |= static_cast<uint64_t>(block[i] == '\\') << i;
    q |= static_cast<uint64_t>(block[i] == '"') << i;
  }
  return string_block{bs, q};
}

#else

inline string_block copy_string_block(const uint8_t* src, uint8_t* dst) noexcept {
  const __m512i block = _mm512_loadu_si512(src);
  _mm512_storeu_si512(dst, block);
  const uint64_t bs = _mm512_cmpeq_epi8_mask(block, _mm512_set1_epi8('\\'));
  const uint64_t q = _mm512_cmpeq_epi8_mask(block, _mm512_set1_epi8('"'));
  return string_block{bs, q};
}

#endif
