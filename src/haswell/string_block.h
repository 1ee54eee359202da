// The haswell string block: one 32-byte step of the unescaper's copy loop.
// Included inside the kernel's bracket, after simd.h.

// The 32 bytes at src, already stored at dst, and where backslashes and
// quotes sit among them (bit i for byte i; bits 32..63 stay clear).
struct string_block {
  static constexpr uint32_t bytes = 32;
  uint64_t backslash_bits;
  uint64_t quote_bits;
  uint32_t first_backslash() const noexcept {
    return static_cast<uint32_t>(__builtin_ctzll(backslash_bits));
  }
  uint32_t first_quote() const noexcept { return static_cast<uint32_t>(__builtin_ctzll(quote_bits)); }
};

inline string_block copy_string_block(const uint8_t* src, uint8_t* dst) noexcept {
  const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), block);
  // The movemask's int is reinterpreted, not sign-extended: only 32 bits count.
  const uint32_t bs = static_cast<uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(block, _mm256_set1_epi8('\\'))));
  const uint32_t q = static_cast<uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(block, _mm256_set1_epi8('"'))));
  return string_block{bs, q};
}
