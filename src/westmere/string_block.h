// The westmere string block: one 32-byte step of the unescaper's copy loop,
// as two 16-byte halves. Included inside the kernel's bracket, after simd.h.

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
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), low);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), high);
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i quote = _mm_set1_epi8('"');
  // movemask gives 16 significant bits in a non-negative int.
  const uint32_t bs_low = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(low, backslash)));
  const uint32_t bs_high = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(high, backslash)));
  const uint32_t q_low = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(low, quote)));
  const uint32_t q_high = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(high, quote)));
  return string_block{bs_low | (bs_high << 16), q_low | (q_high << 16)};
}
