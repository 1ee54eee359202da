// The AVX-512 operations that the icelake layer (icelake/simd.h) is built
// on, in plain C++ for processors without AVX-512 (TARNWICK_EMULATE_AVX512).
// Each function computes exactly what the instruction of the same name in
// avx512_native.h computes, for every input; the icelake tests hold the two
// to that wherever the hardware exists. Registers are 64 bytes in memory
// order (byte 0 = lowest lane, lowest byte); masks are bit i for byte i.
// Included inside the icelake bracket; includes nothing.

namespace avx512 {

struct m512 {
  uint8_t b[64];
};

inline m512 loadu(const uint8_t* p) noexcept {
  m512 r;
  for (int i = 0; i < 64; i++) r.b[i] = p[i];
  return r;
}
inline void storeu(uint8_t* p, m512 a) noexcept {
  for (int i = 0; i < 64; i++) p[i] = a.b[i];
}
inline m512 set1_epi8(uint8_t v) noexcept {
  m512 r;
  for (int i = 0; i < 64; i++) r.b[i] = v;
  return r;
}
inline m512 set1_epi32(uint32_t w) noexcept {
  m512 r;
  for (int i = 0; i < 64; i++) r.b[i] = static_cast<uint8_t>(w >> (8 * (i % 4)));
  return r;
}
inline m512 broadcast_lane(const uint8_t* p) noexcept {
  m512 r;
  for (int i = 0; i < 64; i++) r.b[i] = p[i % 16];
  return r;
}

inline m512 or_si512(m512 a, m512 b) noexcept {
  for (int i = 0; i < 64; i++) a.b[i] = static_cast<uint8_t>(a.b[i] | b.b[i]);
  return a;
}
inline m512 and_si512(m512 a, m512 b) noexcept {
  for (int i = 0; i < 64; i++) a.b[i] = static_cast<uint8_t>(a.b[i] & b.b[i]);
  return a;
}
inline m512 xor_si512(m512 a, m512 b) noexcept {
  for (int i = 0; i < 64; i++) a.b[i] = static_cast<uint8_t>(a.b[i] ^ b.b[i]);
  return a;
}
inline m512 andnot_si512(m512 a, m512 b) noexcept {
  for (int i = 0; i < 64; i++) a.b[i] = static_cast<uint8_t>(~a.b[i] & b.b[i]);
  return a;
}
inline m512 subs_epu8(m512 a, m512 b) noexcept {
  for (int i = 0; i < 64; i++) a.b[i] = a.b[i] > b.b[i] ? static_cast<uint8_t>(a.b[i] - b.b[i]) : 0;
  return a;
}
// 32-bit little-endian elements, wrapping.
inline m512 add_epi32(m512 a, m512 b) noexcept {
  m512 r;
  for (int e = 0; e < 16; e++) {
    uint32_t x = 0, y = 0;
    for (int k = 3; k >= 0; k--) {
      x = (x << 8) | a.b[4 * e + k];
      y = (y << 8) | b.b[4 * e + k];
    }
    const uint32_t s = x + y;
    for (int k = 0; k < 4; k++) r.b[4 * e + k] = static_cast<uint8_t>(s >> (8 * k));
  }
  return r;
}
// 16-bit little-endian elements shifted right; a count above 15 gives 0.
template <int I>
inline m512 srli_epi16(m512 a) noexcept {
  m512 r;
  for (int e = 0; e < 32; e++) {
    const uint32_t w = a.b[2 * e] | (uint32_t{a.b[2 * e + 1]} << 8);
    const uint32_t s = I > 15 ? 0 : (w >> I);
    r.b[2 * e] = static_cast<uint8_t>(s);
    r.b[2 * e + 1] = static_cast<uint8_t>(s >> 8);
  }
  return r;
}

// Within each 128-bit lane: result byte i = 0 when idx byte i has bit 7,
// else table byte (idx & 15) of the same lane.
inline m512 shuffle_epi8(m512 table, m512 idx) noexcept {
  m512 r;
  for (int i = 0; i < 64; i++) {
    const uint8_t x = idx.b[i];
    r.b[i] = (x & 0x80) ? 0 : table.b[(i & ~15) + (x & 15)];
  }
  return r;
}
// hi:lo as 16 qwords (lo first), shifted down by I qwords (I taken mod 8),
// low 8 qwords kept.
template <int I>
inline m512 alignr_epi64(m512 hi, m512 lo) noexcept {
  m512 r;
  const int shift = (I & 7) * 8;
  for (int i = 0; i < 64; i++) {
    const int j = i + shift;
    r.b[i] = j < 64 ? lo.b[j] : hi.b[j - 64];
  }
  return r;
}
// Per 128-bit lane: hi_lane:lo_lane as 32 bytes (lo first), shifted down by
// I bytes, low 16 kept; zeros shifted in beyond the 32 bytes.
template <int I>
inline m512 alignr_epi8(m512 hi, m512 lo) noexcept {
  m512 r;
  for (int lane = 0; lane < 64; lane += 16) {
    for (int i = 0; i < 16; i++) {
      const int j = i + I;
      r.b[lane + i] = j < 16 ? lo.b[lane + j] : j < 32 ? hi.b[lane + j - 16] : 0;
    }
  }
  return r;
}

inline uint64_t cmpeq_epi8_mask(m512 a, m512 b) noexcept {
  uint64_t m = 0;
  for (int i = 0; i < 64; i++) m |= uint64_t{a.b[i] == b.b[i]} << i;
  return m;
}
inline uint64_t cmple_epu8_mask(m512 a, m512 b) noexcept {
  uint64_t m = 0;
  for (int i = 0; i < 64; i++) m |= uint64_t{a.b[i] <= b.b[i]} << i;
  return m;
}
inline uint64_t movepi8_mask(m512 a) noexcept {
  uint64_t m = 0;
  for (int i = 0; i < 64; i++) m |= static_cast<uint64_t>(a.b[i] >> 7) << i;
  return m;
}
inline uint64_t test_epi8_mask(m512 a, m512 b) noexcept {
  uint64_t m = 0;
  for (int i = 0; i < 64; i++) m |= uint64_t{(a.b[i] & b.b[i]) != 0} << i;
  return m;
}

// The bytes whose mask bit is set, packed ascending into the low bytes; the
// rest zero.
inline m512 maskz_compress_epi8(uint64_t k, m512 a) noexcept {
  m512 r = set1_epi8(0);
  int n = 0;
  for (int i = 0; i < 64; i++) {
    if ((k >> i) & 1) r.b[n++] = a.b[i];
  }
  return r;
}
template <int G>
inline m512 cvtepu8_epi32_lane(m512 a) noexcept {
  static_assert(G >= 0 && G < 4, "four 128-bit lanes");
  m512 r = set1_epi8(0);
  for (int e = 0; e < 16; e++) r.b[4 * e] = a.b[16 * G + e];
  return r;
}

}  // namespace avx512
