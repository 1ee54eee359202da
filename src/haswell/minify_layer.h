// The haswell minifier's compaction operations, beyond simd.h: in-lane byte
// shuffles whose indexes come from table words and 16-byte rows, and lane
// stores. Included by haswell/kernel.cpp inside the kernel bracket, after
// simd.h.
//
//   vreg shuffle_by_words(vreg a, const uint64_t* words)
//       in-lane byte shuffle of a by the indexes words[0..3] (8 index bytes
//       each, low word first); an index byte takes a[lane base + (index & 15)],
//       or 0 when its top bit is set
//   vreg shuffle_by_lanes(vreg a, const uint8_t* const* rows)
//       in-lane byte shuffle of a, lane j by the 16 index bytes at rows[j]
//   void store_lane(uint8_t* p, vreg a, size_t lane)
//       the 16 bytes of lane `lane` (0 or 1, a constant after inlining) at p

namespace simd {

inline vreg shuffle_by_words(vreg a, const uint64_t* words) noexcept {
  const __m256i idx =
      _mm256_set_epi64x(static_cast<long long>(words[3]), static_cast<long long>(words[2]),
                        static_cast<long long>(words[1]), static_cast<long long>(words[0]));
  return {_mm256_shuffle_epi8(a.v, idx)};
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
