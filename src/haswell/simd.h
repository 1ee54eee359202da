// The haswell vector layer: 32-byte AVX2 registers, two per 64-byte block.
// Included by haswell/kernel.cpp inside the kernel bracket (namespace
// tarnwick::haswell, avx2 + bmi + bmi2 + pclmul + popcnt), after haswell/intrinsics.h.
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
//   vreg eq_mask(a, b), le_mask(a, b)   0xFF where a == b (a <= b, unsigned), else 0
//                                       (not in icelake, whose compares give bits)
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

// Forced inline: the stage-1 loop is large enough that the compiler would
// otherwise leave some primitives as calls and rebuild their constants on
// every block.
#ifndef TARNWICK_SIMD_INLINE
#define TARNWICK_SIMD_INLINE inline __attribute__((always_inline))
#endif

namespace simd {

constexpr size_t register_bytes = 32;
constexpr size_t registers_per_block = 2;
constexpr size_t step_blocks = 2;
constexpr bool has_byte_compress = false;
constexpr bool has_block_masks = false;
constexpr bool class_planes = true;

struct vreg {
  __m256i v;
};

struct block {
  vreg r[registers_per_block];
};

TARNWICK_SIMD_INLINE vreg splat(uint8_t b) noexcept {
  return {_mm256_set1_epi8(static_cast<char>(b))};
}

// Spelt out as 32 bytes so that the compiler keeps one 32-byte constant
// rather than building it from a 16-byte one on every use.
TARNWICK_SIMD_INLINE vreg repeat16(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4,
                                   uint8_t b5, uint8_t b6, uint8_t b7, uint8_t b8, uint8_t b9,
                                   uint8_t b10, uint8_t b11, uint8_t b12, uint8_t b13, uint8_t b14,
                                   uint8_t b15) noexcept {
  return {_mm256_setr_epi8(
      static_cast<char>(b0), static_cast<char>(b1), static_cast<char>(b2), static_cast<char>(b3),
      static_cast<char>(b4), static_cast<char>(b5), static_cast<char>(b6), static_cast<char>(b7),
      static_cast<char>(b8), static_cast<char>(b9), static_cast<char>(b10), static_cast<char>(b11),
      static_cast<char>(b12), static_cast<char>(b13), static_cast<char>(b14),
      static_cast<char>(b15), static_cast<char>(b0), static_cast<char>(b1), static_cast<char>(b2),
      static_cast<char>(b3), static_cast<char>(b4), static_cast<char>(b5), static_cast<char>(b6),
      static_cast<char>(b7), static_cast<char>(b8), static_cast<char>(b9), static_cast<char>(b10),
      static_cast<char>(b11), static_cast<char>(b12), static_cast<char>(b13),
      static_cast<char>(b14), static_cast<char>(b15))};
}

TARNWICK_SIMD_INLINE vreg load(const uint8_t* p) noexcept {
  return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))};
}
TARNWICK_SIMD_INLINE void store(uint8_t* p, vreg a) noexcept {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), a.v);
}

TARNWICK_SIMD_INLINE block load_block(const uint8_t* p) noexcept {
  return {{load(p), load(p + 32)}};
}
TARNWICK_SIMD_INLINE void store_block(uint8_t* p, const block& b) noexcept {
  store(p, b.r[0]);
  store(p + 32, b.r[1]);
}

TARNWICK_SIMD_INLINE vreg operator|(vreg a, vreg b) noexcept { return {_mm256_or_si256(a.v, b.v)}; }
TARNWICK_SIMD_INLINE vreg operator&(vreg a, vreg b) noexcept {
  return {_mm256_and_si256(a.v, b.v)};
}
TARNWICK_SIMD_INLINE vreg operator^(vreg a, vreg b) noexcept {
  return {_mm256_xor_si256(a.v, b.v)};
}
TARNWICK_SIMD_INLINE vreg and_not(vreg a, vreg b) noexcept {
  return {_mm256_andnot_si256(b.v, a.v)};
}
TARNWICK_SIMD_INLINE vreg sub_sat(vreg a, vreg b) noexcept { return {_mm256_subs_epu8(a.v, b.v)}; }

TARNWICK_SIMD_INLINE vreg lookup16(vreg table, vreg idx) noexcept {
  return {_mm256_shuffle_epi8(table.v, idx.v)};
}
TARNWICK_SIMD_INLINE vreg high_nibbles(vreg a, vreg nibble_mask) noexcept {
  return {_mm256_and_si256(_mm256_srli_epi16(a.v, 4), nibble_mask.v)};
}
TARNWICK_SIMD_INLINE vreg low_nibbles(vreg a, vreg nibble_mask) noexcept {
  return {_mm256_and_si256(a.v, nibble_mask.v)};
}

// The byte-align instruction works within 16-byte lanes, so first build the
// register whose low lane is before's high lane and whose high lane is cur's
// low lane: the 16 bytes that precede each lane of cur.
template <int N>
TARNWICK_SIMD_INLINE vreg prev(vreg cur, vreg before) noexcept {
  static_assert(N >= 1 && N <= 15, "shift within one lane");
  const __m256i preceding = _mm256_permute2x128_si256(before.v, cur.v, 0x21);
  return {_mm256_alignr_epi8(cur.v, preceding, 16 - N)};
}

TARNWICK_SIMD_INLINE uint64_t sign_bits(vreg a) noexcept {
  return static_cast<uint32_t>(_mm256_movemask_epi8(a.v));
}
TARNWICK_SIMD_INLINE uint64_t eq_bits(vreg a, vreg b) noexcept {
  return sign_bits({_mm256_cmpeq_epi8(a.v, b.v)});
}
TARNWICK_SIMD_INLINE uint64_t eq_bits(vreg a, uint8_t c) noexcept { return eq_bits(a, splat(c)); }
// No unsigned byte compare in AVX2: a <= c exactly when min(a, c) == a.
TARNWICK_SIMD_INLINE uint64_t le_bits(vreg a, uint8_t c) noexcept {
  return eq_bits({_mm256_min_epu8(a.v, splat(c).v)}, a);
}
TARNWICK_SIMD_INLINE uint64_t le_bits(vreg a, vreg bound) noexcept {
  return eq_bits({_mm256_min_epu8(a.v, bound.v)}, a);
}
TARNWICK_SIMD_INLINE vreg eq_mask(vreg a, vreg b) noexcept { return {_mm256_cmpeq_epi8(a.v, b.v)}; }
TARNWICK_SIMD_INLINE vreg le_mask(vreg a, vreg b) noexcept {
  return {_mm256_cmpeq_epi8(_mm256_min_epu8(a.v, b.v), a.v)};
}
TARNWICK_SIMD_INLINE bool any_sign_bit(vreg a) noexcept { return _mm256_movemask_epi8(a.v) != 0; }
TARNWICK_SIMD_INLINE bool is_zero(vreg a) noexcept { return _mm256_testz_si256(a.v, a.v) != 0; }

// A copy of `a` whose value the optimiser cannot see. A constant passed
// through it once, before a loop, stays in a register or a stack slot;
// otherwise the compiler rebuilds it inside the loop on every use, with up to
// three instructions each time. Emits no instruction.
TARNWICK_SIMD_INLINE vreg opaque(vreg a) noexcept {
  __asm__("" : "+x"(a.v));
  return a;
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
// Spelt out: through the intrinsic the compiler clears the destination
// before every TZCNT, against a false dependency on some older cores. That
// is an instruction per position in stage 1's position writer (about 3% of
// stage 1 here); on those cores the dependency only joins the chain that the
// writer's positions already follow.
TARNWICK_SIMD_INLINE int trailing_zeros(uint64_t bits) noexcept {
  uint64_t r;
  __asm__("tzcnt %1, %0" : "=r"(r) : "r"(bits));
  return static_cast<int>(r);
}
TARNWICK_SIMD_INLINE uint64_t clear_lowest_bit(uint64_t bits) noexcept { return _blsr_u64(bits); }

}  // namespace simd
