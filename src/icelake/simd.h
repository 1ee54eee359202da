// The icelake vector layer: one 64-byte AVX-512 register per block, byte
// masks straight into 64-bit mask values, byte compress for the positions.
// Included by icelake/kernel.cpp inside the kernel bracket (namespace
// tarnwick::icelake), after icelake/intrinsics.h.
//
// Everything here goes through the thin AVX-512 layer `avx512::`: the real
// instructions (avx512_native.h), or, with TARNWICK_EMULATE_AVX512, our plain
// C++ rendering of them (avx512_portable.h), so that the icelake logic runs
// and is tested on processors without AVX-512. The carry-less multiply, the
// population count and the bit scans are not AVX-512 and stay native.
//
// Every kernel's simd.h offers the same primitives under the same names and
// signatures; generic code (src/generic/*-inl.h) calls only these.
//
//   constants  register_bytes (16/32/64), registers_per_block (64 / register_bytes),
//              step_blocks (64-byte blocks per stage-1 step), has_byte_compress,
//              has_block_masks (neon only: see generic/utf8-inl.h),
//              class_planes (stage 1 moves its byte classes as three bit planes:
//              see generic/stage1-inl.h)
//   vreg       one register of bytes
//   block      the 64 bytes of one block: vreg r[registers_per_block]
//
//   vreg splat(uint8_t)                 every byte the same
//   vreg repeat16(b0..b15)              a 16-byte table repeated in every 16-byte lane
//   vreg load(const uint8_t*)           unaligned load of register_bytes bytes
//   void store(uint8_t*, vreg)          unaligned store of register_bytes bytes
//   block load_block(const uint8_t*)    unaligned load of 64 bytes
//   void store_block(uint8_t*, const block&)
//   a | b, a & b, a ^ b, and_not(a, b) = a AND NOT b
//   vreg sub_sat(a, b)                  bytewise unsigned saturating a - b
//   vreg lookup16(table, idx)           bytewise table[idx & 15] within each 16-byte
//                                       lane; 0 where idx has its top bit set
//   vreg high_nibbles(a, m), low_nibbles(a, m)   m = splat(0x0F), passed in so that
//                                       a caller can keep it built
//   vreg prev<N>(cur, before)           cur shifted towards higher positions by N
//                                       bytes (1 <= N <= 15), the N bytes shifted in
//                                       taken from the end of `before` (the register
//                                       that precedes cur in memory)
//   uint64_t eq_bits(a, b), eq_bits(a, uint8_t c)   bit i = byte i equal
//   uint64_t le_bits(a, uint8_t c), le_bits(a, b)   bit i = byte i <= c (byte i of b), unsigned
//   uint64_t sign_bits(a)               bit i = top bit of byte i
//   bool any_sign_bit(a), bool is_zero(a)
//   vreg opaque(a)                      a, hidden from the optimiser (no instruction):
//                                       constants built once stay built
//   The masks of one register use its low register_bytes bits.
//
//   uint64_t prefix_xor(uint64_t)       bit k = parity of bits 0..k (carry-less multiply)
//   int popcount(uint64_t)
//   int trailing_zeros(uint64_t)        defined for 0 (value unspecified, no fault)
//   uint64_t clear_lowest_bit(uint64_t)
//
// icelake adds, with has_byte_compress = true:
//   vreg compress_bytes(vreg a, uint64_t mask)  the bytes of a whose mask bit is set,
//                                       packed ascending into the low bytes, rest zero
//   void store_widened(uint32_t* out, vreg bytes, int group, uint32_t base)
//                                       out[0..15] = bytes[16 group .. 16 group + 15] + base
//   Generic code reaches these only from templates over vreg (found through
//   the argument's namespace), under `if constexpr (simd::has_byte_compress)`.

#if defined(TARNWICK_EMULATE_AVX512)
#include "icelake/avx512_portable.h"
#else
#include "icelake/avx512_native.h"
#endif

// Forced inline: the stage-1 loop is large enough that the compiler would
// otherwise leave some primitives as calls and rebuild their constants on
// every block.
#ifndef TARNWICK_SIMD_INLINE
#define TARNWICK_SIMD_INLINE inline __attribute__((always_inline))
#endif

namespace simd {

constexpr size_t register_bytes = 64;
constexpr size_t registers_per_block = 1;
constexpr size_t step_blocks = 2;
constexpr bool has_byte_compress = true;
constexpr bool has_block_masks = false;
constexpr bool class_planes = false;

struct vreg {
  avx512::m512 v;
};

struct block {
  vreg r[registers_per_block];
};

TARNWICK_SIMD_INLINE vreg splat(uint8_t b) noexcept { return {avx512::set1_epi8(b)}; }

TARNWICK_SIMD_INLINE vreg repeat16(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4,
                                   uint8_t b5, uint8_t b6, uint8_t b7, uint8_t b8, uint8_t b9,
                                   uint8_t b10, uint8_t b11, uint8_t b12, uint8_t b13, uint8_t b14,
                                   uint8_t b15) noexcept {
  const uint8_t lane[16] = {b0, b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13, b14, b15};
  return {avx512::broadcast_lane(lane)};
}

TARNWICK_SIMD_INLINE vreg load(const uint8_t* p) noexcept { return {avx512::loadu(p)}; }
TARNWICK_SIMD_INLINE void store(uint8_t* p, vreg a) noexcept { avx512::storeu(p, a.v); }

TARNWICK_SIMD_INLINE block load_block(const uint8_t* p) noexcept { return {{load(p)}}; }
TARNWICK_SIMD_INLINE void store_block(uint8_t* p, const block& b) noexcept { store(p, b.r[0]); }

TARNWICK_SIMD_INLINE vreg operator|(vreg a, vreg b) noexcept {
  return {avx512::or_si512(a.v, b.v)};
}
TARNWICK_SIMD_INLINE vreg operator&(vreg a, vreg b) noexcept {
  return {avx512::and_si512(a.v, b.v)};
}
TARNWICK_SIMD_INLINE vreg operator^(vreg a, vreg b) noexcept {
  return {avx512::xor_si512(a.v, b.v)};
}
TARNWICK_SIMD_INLINE vreg and_not(vreg a, vreg b) noexcept {
  return {avx512::andnot_si512(b.v, a.v)};
}
TARNWICK_SIMD_INLINE vreg sub_sat(vreg a, vreg b) noexcept { return {avx512::subs_epu8(a.v, b.v)}; }

TARNWICK_SIMD_INLINE vreg lookup16(vreg table, vreg idx) noexcept {
  return {avx512::shuffle_epi8(table.v, idx.v)};
}
TARNWICK_SIMD_INLINE vreg high_nibbles(vreg a, vreg nibble_mask) noexcept {
  return {avx512::and_si512(avx512::srli_epi16<4>(a.v), nibble_mask.v)};
}
TARNWICK_SIMD_INLINE vreg low_nibbles(vreg a, vreg nibble_mask) noexcept {
  return {avx512::and_si512(a.v, nibble_mask.v)};
}

// Byte-align works within 128-bit lanes: first shift whole qwords so that
// each lane holds the 16 bytes preceding the same lane of cur (the lowest
// lane gets before's highest), then align bytes within the lanes.
template <int N>
TARNWICK_SIMD_INLINE vreg prev(vreg cur, vreg before) noexcept {
  static_assert(N >= 1 && N <= 15, "shift within one lane");
  const avx512::m512 preceding = avx512::alignr_epi64<6>(cur.v, before.v);
  return {avx512::alignr_epi8<16 - N>(cur.v, preceding)};
}

TARNWICK_SIMD_INLINE uint64_t sign_bits(vreg a) noexcept { return avx512::movepi8_mask(a.v); }
TARNWICK_SIMD_INLINE uint64_t eq_bits(vreg a, vreg b) noexcept {
  return avx512::cmpeq_epi8_mask(a.v, b.v);
}
TARNWICK_SIMD_INLINE uint64_t eq_bits(vreg a, uint8_t c) noexcept { return eq_bits(a, splat(c)); }
TARNWICK_SIMD_INLINE uint64_t le_bits(vreg a, uint8_t c) noexcept {
  return avx512::cmple_epu8_mask(a.v, avx512::set1_epi8(c));
}
TARNWICK_SIMD_INLINE uint64_t le_bits(vreg a, vreg bound) noexcept {
  return avx512::cmple_epu8_mask(a.v, bound.v);
}
TARNWICK_SIMD_INLINE bool any_sign_bit(vreg a) noexcept { return avx512::movepi8_mask(a.v) != 0; }
TARNWICK_SIMD_INLINE bool is_zero(vreg a) noexcept { return avx512::test_epi8_mask(a.v, a.v) == 0; }

// A copy of `a` whose value the optimiser cannot see. A constant passed
// through it once, before a loop, stays in a register or a stack slot;
// otherwise the compiler rebuilds it inside the loop on every use. Emits no
// instruction. The portable layer's registers are plain memory and need no
// barrier.
TARNWICK_SIMD_INLINE vreg opaque(vreg a) noexcept {
#if !defined(TARNWICK_EMULATE_AVX512)
  __asm__("" : "+v"(a.v));
#endif
  return a;
}

// ---- Position writing by compress ----

// The bytes of `a` whose bit in `mask` is set, packed ascending into the low
// bytes; the rest zero.
TARNWICK_SIMD_INLINE vreg compress_bytes(vreg a, uint64_t mask) noexcept {
  return {avx512::maskz_compress_epi8(mask, a.v)};
}
// out[0..15] = bytes 16 * group .. 16 * group + 15 of `bytes`, widened, plus
// base. `group` (0 to 3) must be a constant after inlining.
TARNWICK_SIMD_INLINE void store_widened(uint32_t* out, vreg bytes, int group,
                                        uint32_t base) noexcept {
  avx512::m512 wide;
  switch (group) {
    case 0:
      wide = avx512::cvtepu8_epi32_lane<0>(bytes.v);
      break;
    case 1:
      wide = avx512::cvtepu8_epi32_lane<1>(bytes.v);
      break;
    case 2:
      wide = avx512::cvtepu8_epi32_lane<2>(bytes.v);
      break;
    default:
      wide = avx512::cvtepu8_epi32_lane<3>(bytes.v);
      break;
  }
  avx512::storeu(reinterpret_cast<uint8_t*>(out),
                 avx512::add_epi32(wide, avx512::set1_epi32(base)));
}

// ---- Scalar bit helpers ----

TARNWICK_SIMD_INLINE uint64_t prefix_xor(uint64_t bits) noexcept {
  const __m128i product =
      _mm_clmulepi64_si128(_mm_set_epi64x(0, static_cast<long long>(bits)), _mm_set1_epi8(-1), 0);
  return static_cast<uint64_t>(_mm_cvtsi128_si64(product));
}
TARNWICK_SIMD_INLINE int popcount(uint64_t bits) noexcept {
  return static_cast<int>(_mm_popcnt_u64(bits));
}
TARNWICK_SIMD_INLINE int trailing_zeros(uint64_t bits) noexcept {
  return static_cast<int>(_tzcnt_u64(bits));
}
TARNWICK_SIMD_INLINE uint64_t clear_lowest_bit(uint64_t bits) noexcept { return _blsr_u64(bits); }

}  // namespace simd
