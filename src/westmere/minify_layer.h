// The westmere minifier's compaction operations, beyond simd.h: byte shuffles
// whose indexes come from table words and 16-byte rows, and lane stores.
// Included by westmere/kernel.cpp inside the kernel bracket, after simd.h.
//
//   vreg shuffle_by_words(vreg a, const uint64_t* words)
//       byte shuffle of a by the indexes words[0] (bytes 0..7) and words[1]
//       (bytes 8..15), each index byte taking a[index & 15], or 0 when its
//       top bit is set
//   vreg shuffle_by_lanes(vreg a, const uint8_t* const* rows)
//       byte shuffle of a by the 16 index bytes at rows[0]
//   void store_lane(uint8_t* p, vreg a, size_t lane)
//       the 16 bytes of lane `lane` (always 0 here) at p, unaligned

namespace simd {

inline vreg shuffle_by_words(vreg a, const uint64_t* words) noexcept {
  const __m128i idx =
      _mm_set_epi64x(static_cast<long long>(words[1]), static_cast<long long>(words[0]));
  return {_mm_shuffle_epi8(a.v, idx)};
}

inline vreg shuffle_by_lanes(vreg a, const uint8_t* const* rows) noexcept {
  return {_mm_shuffle_epi8(a.v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[0])))};
}

inline void store_lane(uint8_t* p, vreg a, size_t) noexcept {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), a.v);
}

}  // namespace simd
