// The AVX-512 operations that the icelake layer (icelake/simd.h) is built
// on, as the real instructions. Picked when TARNWICK_EMULATE_AVX512 is not
// defined; avx512_portable.h has the same names and results in plain C++.
// Included inside the icelake bracket; includes nothing.

namespace avx512 {

// Where an instruction has a zero-masking form, it is used with every element
// selected: it computes the same as the plain form, whose GCC 12 header
// trips -Wmaybe-uninitialized.

using m512 = __m512i;

inline m512 loadu(const uint8_t* p) noexcept { return _mm512_loadu_si512(p); }
inline void storeu(uint8_t* p, m512 a) noexcept { _mm512_storeu_si512(p, a); }
inline m512 set1_epi8(uint8_t b) noexcept { return _mm512_set1_epi8(static_cast<char>(b)); }
inline m512 set1_epi32(uint32_t w) noexcept { return _mm512_set1_epi32(static_cast<int>(w)); }
// The 16 bytes at p in each of the four 128-bit lanes.
inline m512 broadcast_lane(const uint8_t* p) noexcept {
  return _mm512_maskz_broadcast_i32x4(0xFFFF, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

inline m512 or_si512(m512 a, m512 b) noexcept { return _mm512_or_si512(a, b); }
inline m512 and_si512(m512 a, m512 b) noexcept { return _mm512_and_si512(a, b); }
inline m512 xor_si512(m512 a, m512 b) noexcept { return _mm512_xor_si512(a, b); }
// NOT a AND b, as the instruction has it.
inline m512 andnot_si512(m512 a, m512 b) noexcept { return _mm512_andnot_si512(a, b); }
inline m512 subs_epu8(m512 a, m512 b) noexcept { return _mm512_subs_epu8(a, b); }
inline m512 add_epi32(m512 a, m512 b) noexcept { return _mm512_add_epi32(a, b); }
template <int I>
inline m512 srli_epi16(m512 a) noexcept {
  return _mm512_srli_epi16(a, I);
}

inline m512 shuffle_epi8(m512 table, m512 idx) noexcept { return _mm512_shuffle_epi8(table, idx); }
template <int I>
inline m512 alignr_epi64(m512 hi, m512 lo) noexcept {
  return _mm512_maskz_alignr_epi64(0xFF, hi, lo, I);
}
template <int I>
inline m512 alignr_epi8(m512 hi, m512 lo) noexcept {
  return _mm512_alignr_epi8(hi, lo, I);
}

inline uint64_t cmpeq_epi8_mask(m512 a, m512 b) noexcept { return _mm512_cmpeq_epi8_mask(a, b); }
inline uint64_t cmple_epu8_mask(m512 a, m512 b) noexcept { return _mm512_cmple_epu8_mask(a, b); }
inline uint64_t movepi8_mask(m512 a) noexcept { return _mm512_movepi8_mask(a); }
inline uint64_t test_epi8_mask(m512 a, m512 b) noexcept { return _mm512_test_epi8_mask(a, b); }

inline m512 maskz_compress_epi8(uint64_t k, m512 a) noexcept {
  return _mm512_maskz_compress_epi8(k, a);
}
// The 16 bytes of 128-bit lane G, zero-extended to 16 dwords.
template <int G>
inline m512 cvtepu8_epi32_lane(m512 a) noexcept {
  return _mm512_maskz_cvtepu8_epi32(0xFFFF, _mm512_maskz_extracti32x4_epi32(0xF, a, G));
}

}  // namespace avx512
