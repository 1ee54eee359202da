// The neon minifier's compaction operations, beyond simd.h: table lookups
// whose indexes are read from table rows, and lane stores. Included by
// neon/kernel.cpp inside the kernel bracket, after simd.h.
//
//   vreg shuffle_by_halves(vreg a, const uint64_t* const* rows)
//       byte shuffle of a by the index whose 8-byte half h is the row at
//       rows[h], with 8 added to every byte of the odd halves; the row bytes
//       must be 0 to 7, so each half picks bytes of its own half of a
//   vreg shuffle_by_lanes(vreg a, const uint8_t* const* rows)
//       byte shuffle of a by the 16 index bytes at rows[0] (0 where an index
//       byte has its top bit set: TBL yields 0 for any index above 15)
//   void store_lane(uint8_t* p, vreg a, size_t lane)
//       the 16 bytes of lane `lane` (always 0 here) at p, unaligned

namespace simd {

// Row bytes are 0 to 7, so OR-ing 8 into the high half adds 8.
inline vreg shuffle_by_halves(vreg a, const uint64_t* const* rows) noexcept {
  const uint8x16_t idx = vreinterpretq_u8_u64(vcombine_u64(vld1_u64(rows[0]), vld1_u64(rows[1])));
  const uint8x16_t offset = vreinterpretq_u8_u64(vcombine_u64(vdup_n_u64(0), vdup_n_u64(0x0808080808080808ull)));
  return {vqtbl1q_u8(a.v, vorrq_u8(idx, offset))};
}

inline vreg shuffle_by_lanes(vreg a, const uint8_t* const* rows) noexcept {
  return {vqtbl1q_u8(a.v, vld1q_u8(rows[0]))};
}

inline void store_lane(uint8_t* p, vreg a, size_t) noexcept { vst1q_u8(p, a.v); }

}  // namespace simd
