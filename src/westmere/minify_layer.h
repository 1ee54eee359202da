// The westmere minifier's compaction operations, beyond simd.h: byte shuffles
// whose indexes are read from table rows, and lane stores. Included by
// westmere/kernel.cpp inside the kernel bracket, after simd.h.
//
//   vreg shuffle_by_halves(vreg a, const uint64_t* const* rows)
//       byte shuffle of a by the index whose 8-byte half h is the row at
//       rows[h], with 8 added to every byte of the odd halves; the row bytes
//       must be 0 to 7, so each half picks bytes of its own half of a
//   vreg shuffle_by_lanes(vreg a, const uint8_t* const* rows)
//       byte shuffle of a by the 16 index bytes at rows[0] (0 where an index
//       byte has its top bit set)
//   void store_lane(uint8_t* p, vreg a, size_t lane)
//       the 16 bytes of lane `lane` (always 0 here) at p, unaligned

namespace simd {

// Row bytes are 0 to 7, so OR-ing 8 into the high half adds 8.
inline vreg shuffle_by_halves(vreg a, const uint64_t* const* rows) noexcept {
  const __m128i low = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows[0]));
  const __m128i high = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows[1]));
  const __m128i offset = _mm_set_epi64x(0x0808080808080808ll, 0);
  const __m128i idx = _mm_or_si128(_mm_unpacklo_epi64(low, high), offset);
  return {_mm_shuffle_epi8(a.v, idx)};
}

inline vreg shuffle_by_lanes(vreg a, const uint8_t* const* rows) noexcept {
  return {_mm_shuffle_epi8(a.v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[0])))};
}

inline void store_lane(uint8_t* p, vreg a, size_t) noexcept {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), a.v);
}

}  // namespace simd
