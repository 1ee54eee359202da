// The neon vector layer: 16-byte Advanced SIMD registers, four per 64-byte
// block. Included by neon/kernel.cpp inside the kernel bracket (namespace
// tarnwick::neon), after neon/intrinsics.h.
//
// The same primitives under the same names and signatures as every other
// kernel's simd.h (see westmere/simd.h for the list); generic code
// (src/generic/*-inl.h) calls only these. Where the instruction set differs
// from the x86 ones:
//   - There is no byte mask move. A mask is built from a compare result by
//     keeping one weight bit per byte (1, 2, 4, ... 128 in each half) and
//     summing neighbours with three pairwise adds.
//   - TBL yields 0 for any index above 15, where the x86 byte shuffle looks
//     only at the low nibble unless the top bit is set; lookup16 first keeps
//     the top bit and the low nibble of each index, which is the x86 rule.
//   - The prefix XOR multiplies with PMULL where the processor has it, else
//     runs six shift-and-XOR steps (prefix_xor_uses_pmull).

#ifndef TARNWICK_SIMD_INLINE
#define TARNWICK_SIMD_INLINE inline __attribute__((always_inline))
#endif

namespace simd {

constexpr size_t register_bytes = 16;
constexpr size_t registers_per_block = 4;
constexpr size_t step_blocks = 1;
constexpr bool has_byte_compress = false;
constexpr bool has_block_masks = true;
constexpr bool class_planes = false;

struct vreg {
  uint8x16_t v;
};

struct block {
  vreg r[registers_per_block];
};

TARNWICK_SIMD_INLINE vreg splat(uint8_t b) noexcept { return {vdupq_n_u8(b)}; }

TARNWICK_SIMD_INLINE vreg repeat16(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4,
                                   uint8_t b5, uint8_t b6, uint8_t b7, uint8_t b8, uint8_t b9,
                                   uint8_t b10, uint8_t b11, uint8_t b12, uint8_t b13, uint8_t b14,
                                   uint8_t b15) noexcept {
  const uint8_t bytes[16] = {b0, b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13, b14, b15};
  return {vld1q_u8(bytes)};
}

TARNWICK_SIMD_INLINE vreg load(const uint8_t* p) noexcept { return {vld1q_u8(p)}; }
TARNWICK_SIMD_INLINE void store(uint8_t* p, vreg a) noexcept { vst1q_u8(p, a.v); }

TARNWICK_SIMD_INLINE block load_block(const uint8_t* p) noexcept {
  return {{load(p), load(p + 16), load(p + 32), load(p + 48)}};
}
TARNWICK_SIMD_INLINE void store_block(uint8_t* p, const block& b) noexcept {
  store(p, b.r[0]);
  store(p + 16, b.r[1]);
  store(p + 32, b.r[2]);
  store(p + 48, b.r[3]);
}

TARNWICK_SIMD_INLINE vreg operator|(vreg a, vreg b) noexcept { return {vorrq_u8(a.v, b.v)}; }
TARNWICK_SIMD_INLINE vreg operator&(vreg a, vreg b) noexcept { return {vandq_u8(a.v, b.v)}; }
TARNWICK_SIMD_INLINE vreg operator^(vreg a, vreg b) noexcept { return {veorq_u8(a.v, b.v)}; }
TARNWICK_SIMD_INLINE vreg and_not(vreg a, vreg b) noexcept { return {vbicq_u8(a.v, b.v)}; }
TARNWICK_SIMD_INLINE vreg sub_sat(vreg a, vreg b) noexcept { return {vqsubq_u8(a.v, b.v)}; }

TARNWICK_SIMD_INLINE vreg lookup16(vreg table, vreg idx) noexcept {
  return {vqtbl1q_u8(table.v, vandq_u8(idx.v, vdupq_n_u8(0x8F)))};
}
// The shift leaves the high nibble alone in each byte: no mask needed.
TARNWICK_SIMD_INLINE vreg high_nibbles(vreg a, vreg) noexcept { return {vshrq_n_u8(a.v, 4)}; }
TARNWICK_SIMD_INLINE vreg low_nibbles(vreg a, vreg nibble_mask) noexcept {
  return {vandq_u8(a.v, nibble_mask.v)};
}

template <int N>
TARNWICK_SIMD_INLINE vreg prev(vreg cur, vreg before) noexcept {
  static_assert(N >= 1 && N <= 15, "shift within one register");
  return {vextq_u8(before.v, cur.v, 16 - N)};
}

// Bit i = byte i of a compare result (0x00 or 0xFF) is set.
TARNWICK_SIMD_INLINE uint64_t mask_bits(uint8x16_t all_or_none) noexcept {
  const uint8_t weight_bytes[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  uint8x16_t bits = vandq_u8(all_or_none, vld1q_u8(weight_bytes));
  bits = vpaddq_u8(bits, bits);
  bits = vpaddq_u8(bits, bits);
  bits = vpaddq_u8(bits, bits);
  return vgetq_lane_u16(vreinterpretq_u16_u8(bits), 0);
}

// ---- Block masks ----
// The generic block helpers (has_block_masks) compare each register into a
// byte mask and pack the block's four masks at once: one AND with the bit
// weights per register and four pairwise adds for the block, where a mask
// per register would cost three adds and a move each, plus shifts.

TARNWICK_SIMD_INLINE vreg eq_mask(vreg a, vreg b) noexcept { return {vceqq_u8(a.v, b.v)}; }
TARNWICK_SIMD_INLINE vreg le_mask(vreg a, vreg b) noexcept { return {vcleq_u8(a.v, b.v)}; }

// Bit 16 r + i = byte i of masks[r] is set (each byte 0x00 or 0xFF). After
// the three adds each byte holds the eight weighted bytes of one half
// register, in order.
TARNWICK_SIMD_INLINE uint64_t block_bits(const vreg* masks) noexcept {
  const uint8_t weight_bytes[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x16_t weights = vld1q_u8(weight_bytes);
  const uint8x16_t low = vpaddq_u8(vandq_u8(masks[0].v, weights), vandq_u8(masks[1].v, weights));
  const uint8x16_t high = vpaddq_u8(vandq_u8(masks[2].v, weights), vandq_u8(masks[3].v, weights));
  uint8x16_t sums = vpaddq_u8(low, high);
  sums = vpaddq_u8(sums, sums);
  return vgetq_lane_u64(vreinterpretq_u64_u8(sums), 0);
}

TARNWICK_SIMD_INLINE uint64_t sign_bits(vreg a) noexcept {
  return mask_bits(vreinterpretq_u8_s8(vshrq_n_s8(vreinterpretq_s8_u8(a.v), 7)));
}
TARNWICK_SIMD_INLINE uint64_t eq_bits(vreg a, vreg b) noexcept {
  return mask_bits(vceqq_u8(a.v, b.v));
}
TARNWICK_SIMD_INLINE uint64_t eq_bits(vreg a, uint8_t c) noexcept { return eq_bits(a, splat(c)); }
TARNWICK_SIMD_INLINE uint64_t le_bits(vreg a, uint8_t c) noexcept {
  return mask_bits(vcleq_u8(a.v, vdupq_n_u8(c)));
}
TARNWICK_SIMD_INLINE uint64_t le_bits(vreg a, vreg bound) noexcept {
  return mask_bits(vcleq_u8(a.v, bound.v));
}
// Expected false: JSON is mostly ASCII, and without the hint GCC 12 at -O3
// computes the UTF-8 check of every block before testing whether the block
// needs one.
TARNWICK_SIMD_INLINE bool any_sign_bit(vreg a) noexcept {
  return __builtin_expect(vmaxvq_u8(a.v) >= 0x80, 0);
}
TARNWICK_SIMD_INLINE bool is_zero(vreg a) noexcept {
  return vmaxvq_u32(vreinterpretq_u32_u8(a.v)) == 0;
}

// A copy of `a` whose value the optimiser cannot see, so that a constant
// built once before a loop is not rebuilt inside it. Emits no instruction.
TARNWICK_SIMD_INLINE vreg opaque(vreg a) noexcept {
  __asm__("" : "+w"(a.v));
  return a;
}

// ---- Scalar bit helpers ----

// Bit k = parity of bits 0..k: after step s every bit holds the parity of
// the 2^s bits ending at it.
TARNWICK_SIMD_INLINE uint64_t prefix_xor_portable(uint64_t bits) noexcept {
  bits ^= bits << 1;
  bits ^= bits << 2;
  bits ^= bits << 4;
  bits ^= bits << 8;
  bits ^= bits << 16;
  bits ^= bits << 32;
  return bits;
}

// The carry-less product with all ones is the prefix XOR. The switch is a
// plain read, which the compiler may take out of the block loop: it is set
// before main and changed only by single-threaded tests between calls.
TARNWICK_SIMD_INLINE uint64_t prefix_xor(uint64_t bits) noexcept {
  if (__builtin_expect(prefix_xor_uses_pmull, 1)) {
    const poly128_t product = vmull_p64(static_cast<poly64_t>(bits), static_cast<poly64_t>(~0ull));
    return vgetq_lane_u64(vreinterpretq_u64_p128(product), 0);
  }
  return prefix_xor_portable(bits);
}
TARNWICK_SIMD_INLINE int popcount(uint64_t bits) noexcept { return __builtin_popcountll(bits); }
// RBIT and CLZ: 64 for 0, which the compiler knows, so the test costs nothing.
TARNWICK_SIMD_INLINE int trailing_zeros(uint64_t bits) noexcept {
  return bits == 0 ? 64 : __builtin_ctzll(bits);
}
TARNWICK_SIMD_INLINE uint64_t clear_lowest_bit(uint64_t bits) noexcept { return bits & (bits - 1); }

}  // namespace simd
