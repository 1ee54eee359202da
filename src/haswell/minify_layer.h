// The haswell minifier's compaction operations, beyond simd.h: in-lane byte
// shuffles whose indexes are read from table rows, and lane stores. Included
// by haswell/kernel.cpp inside the kernel bracket, after simd.h.
//
//   vreg shuffle_by_halves(vreg a, const uint64_t* const* rows)
//       in-lane byte shuffle of a by the index whose 8-byte half h (0 to 3,
//       low first) is the row at rows[h], with 8 added to every byte of the
//       odd halves; the row bytes must be 0 to 7, so each half picks bytes
//       of its own half of its lane
//   vreg shuffle_by_lanes(vreg a, const uint8_t* const* rows)
//       in-lane byte shuffle of a, lane j by the 16 index bytes at rows[j]
//       (0 where an index byte has its top bit set)
//   void store_lane(uint8_t* p, vreg a, size_t lane)
//       the 16 bytes of lane `lane` (0 or 1, a constant after inlining) at p
//
// The rows are loaded straight into vector registers: assembling the index
// from general registers costs more shuffle-port work than the shuffles
// themselves.

namespace simd {

inline __m128i load_row_pair(const uint64_t* first, const uint64_t* second) noexcept {
  return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(first)),
                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(second)));
}

// Row bytes are 0 to 7, so OR-ing 8 into the odd halves adds 8.
inline vreg shuffle_by_halves(vreg a, const uint64_t* const* rows) noexcept {
  const __m256i idx = _mm256_inserti128_si256(
      _mm256_castsi128_si256(load_row_pair(rows[0], rows[1])), load_row_pair(rows[2], rows[3]), 1);
  const __m256i offset = _mm256_set_epi64x(0x0808080808080808ll, 0, 0x0808080808080808ll, 0);
  return {_mm256_shuffle_epi8(a.v, _mm256_or_si256(idx, offset))};
}

inline vreg shuffle_by_lanes(vreg a, const uint8_t* const* rows) noexcept {
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[0]));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[1]));
  const __m256i idx = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
  return {_mm256_shuffle_epi8(a.v, idx)};
}

inline void store_lane(uint8_t* p, vreg a, size_t lane) noexcept {
  const __m128i bytes =
      lane == 0 ? _mm256_castsi256_si128(a.v) : _mm256_extracti128_si256(a.v, 1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), bytes);
}

}  // namespace simd
