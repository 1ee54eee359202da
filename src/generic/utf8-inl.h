// Vector UTF-8 validation, one 64-byte block at a time, over the kernel's
// vector layer (<kernel>/simd.h). Included inside a vector kernel's bracket
// by generic/vector_kernel-inl.h; vector stage 1 runs the same block check on
// every block it scans. No includes and no namespace here.

// ---- Block helpers shared by the generic bodies ----

// A kernel with has_block_masks (neon) has no byte mask move: it compares
// into byte masks and packs all of a block's masks into 64 bits at once,
// with the primitives found through V's namespace:
//   V eq_mask(V a, V b), V le_mask(V a, V b)   0xFF where a == b (a <= b, unsigned)
//   uint64_t block_bits(const V* masks)        bit i = byte i of the block's masks
// The others take each register's mask and shift it into place.
template <typename V, bool less_or_equal>
inline __attribute__((always_inline)) uint64_t block_compare_bits(const simd::block& b,
                                                                  V other) noexcept {
  if constexpr (simd::has_block_masks) {
    V masks[simd::registers_per_block];
    for (size_t i = 0; i < simd::registers_per_block; i++) {
      masks[i] = less_or_equal ? le_mask(V(b.r[i]), other) : eq_mask(V(b.r[i]), other);
    }
    return block_bits(masks);
  } else {
    uint64_t bits = 0;
    for (size_t i = 0; i < simd::registers_per_block; i++) {
      bits |= (less_or_equal ? simd::le_bits(b.r[i], other) : simd::eq_bits(b.r[i], other))
              << (i * simd::register_bytes);
    }
    return bits;
  }
}

// Bit i of the result = byte i of the block equals c.
inline __attribute__((always_inline)) uint64_t block_eq_bits(const simd::block& b,
                                                             uint8_t c) noexcept {
  return block_compare_bits<simd::vreg, false>(b, simd::splat(c));
}

// Bit i of the result = byte i of the block is at most c (unsigned).
inline __attribute__((always_inline)) uint64_t block_le_bits(const simd::block& b,
                                                             uint8_t c) noexcept {
  return block_compare_bits<simd::vreg, true>(b, simd::splat(c));
}

inline __attribute__((always_inline)) uint64_t block_le_bits(const simd::block& b,
                                                             simd::vreg bound) noexcept {
  return block_compare_bits<simd::vreg, true>(b, bound);
}

inline __attribute__((always_inline)) uint64_t block_eq_bits(const simd::block& b,
                                                             simd::vreg wanted) noexcept {
  return block_compare_bits<simd::vreg, false>(b, wanted);
}

inline __attribute__((always_inline)) bool block_is_ascii(const simd::block& b) noexcept {
  simd::vreg any = b.r[0];
  for (size_t i = 1; i < simd::registers_per_block; i++) any = any | b.r[i];
  return !simd::any_sign_bit(any);
}

// ---- UTF-8 block check ----

// Each byte is judged together with the byte before it: three nibble
// lookups (high and low nibble of the previous byte, high nibble of the
// current one) are ANDed, and each surviving bit names one fault of the pair:
//   0x01 lead byte not followed by a continuation   0x02 continuation after ASCII
//   0x04 overlong three-byte form (E0 80..9F)        0x08 above U+10FFFF (F4 90.., F5..FF)
//   0x10 surrogate (ED A0..BF)                       0x20 overlong two-byte form (C0, C1)
//   0x40 overlong four-byte form (F0 80..8F, F5..FF) 0x80 two continuations in a row
// Bit 0x80 is also what the third and fourth byte of a long sequence look
// like, so it is cancelled against the continuations that the bytes two and
// three back require.
struct utf8_checker {
  simd::vreg error;
  // Non-zero when the last non-ASCII block ended inside a sequence.
  simd::vreg incomplete;
  // The last register of the last non-ASCII block: the bytes before the next one.
  simd::vreg previous;
  // The constants, built once per check and hidden from the optimiser, which
  // would otherwise rebuild each of them on every non-ASCII register.
  simd::vreg first_high, first_low, second_high;
  simd::vreg nibble_mask, two_back_bound, three_back_bound, top_bit;

  // Written out: an implicit constructor would be compiled without the
  // kernel's instruction sets and could not inline the vector layer.
  utf8_checker() noexcept
      : error(simd::splat(0)),
        incomplete(simd::splat(0)),
        previous(simd::splat(0)),
        first_high(simd::opaque(simd::repeat16(0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x80,
                                               0x80, 0x80, 0x80, 0x21, 0x01, 0x15, 0x49))),
        first_low(simd::opaque(simd::repeat16(0xE7, 0xA3, 0x83, 0x83, 0x8B, 0xCB, 0xCB, 0xCB, 0xCB,
                                              0xCB, 0xCB, 0xCB, 0xCB, 0xDB, 0xCB, 0xCB))),
        second_high(simd::opaque(simd::repeat16(0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
                                                0xE6, 0xAE, 0xBA, 0xBA, 0x01, 0x01, 0x01, 0x01))),
        nibble_mask(simd::opaque(simd::splat(0x0F))),
        two_back_bound(simd::opaque(simd::splat(0x60))),
        three_back_bound(simd::opaque(simd::splat(0x70))),
        top_bit(simd::opaque(simd::splat(0x80))) {}

  __attribute__((always_inline)) void check_register(simd::vreg input, simd::vreg before) noexcept {
    const simd::vreg prev1 = simd::prev<1>(input, before);
    const simd::vreg faults = simd::lookup16(first_high, simd::high_nibbles(prev1, nibble_mask)) &
                              simd::lookup16(first_low, simd::low_nibbles(prev1, nibble_mask)) &
                              simd::lookup16(second_high, simd::high_nibbles(input, nibble_mask));
    const simd::vreg prev2 = simd::prev<2>(input, before);
    const simd::vreg prev3 = simd::prev<3>(input, before);
    // Bit 7 where the byte two back is E0 or above or the byte three back F0
    // or above: this byte must be a continuation.
    const simd::vreg must_continue =
        (simd::sub_sat(prev2, two_back_bound) | simd::sub_sat(prev3, three_back_bound)) & top_bit;
    error = error | (faults ^ must_continue);
  }

  // Non-zero where the register's third-to-last byte is F0 or above, its
  // second-to-last E0 or above, or its last C0 or above.
  __attribute__((always_inline)) static simd::vreg incomplete_end(simd::vreg last) noexcept {
    static constexpr uint8_t maxima[64] = {
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xEF, 0xDF, 0xBF};
    return simd::sub_sat(last, simd::load(maxima + 64 - simd::register_bytes));
  }

  __attribute__((always_inline)) void check_block(const simd::block& b) noexcept {
    if (block_is_ascii(b)) {
      // An ASCII block cannot continue a sequence the previous block left open.
      error = error | incomplete;
      return;
    }
    check_register(b.r[0], previous);
    for (size_t i = 1; i < simd::registers_per_block; i++) check_register(b.r[i], b.r[i - 1]);
    incomplete = incomplete_end(b.r[simd::registers_per_block - 1]);
    previous = b.r[simd::registers_per_block - 1];
  }

  // The step_blocks blocks of one stage-1 step, in order. When none of them has a byte
  // above 0x7F this is one test instead of one per block: every block would
  // only add the same incomplete-end register to the accumulator.
  __attribute__((always_inline)) void check_blocks(const simd::block* blocks) noexcept {
    if (simd::step_blocks > 1) {
      simd::vreg any = blocks[0].r[0];
      for (size_t k = 0; k < simd::step_blocks; k++) {
        for (size_t i = 0; i < simd::registers_per_block; i++) any = any | blocks[k].r[i];
      }
      if (!simd::any_sign_bit(any)) {
        error = error | incomplete;
        return;
      }
    }
    for (size_t k = 0; k < simd::step_blocks; k++) check_block(blocks[k]);
  }

  // Whether anything failed, counting a sequence cut off by the last block.
  bool has_error() const noexcept { return !simd::is_zero(error | incomplete); }
};

bool validate_utf8_kernel(const char* text, size_t len) noexcept {
  const uint8_t* buf = reinterpret_cast<const uint8_t*>(text);
  if (len == 0) return true;
  utf8_checker checker;
  size_t p = 0;
  for (; p + 64 < len; p += 64) checker.check_block(simd::load_block(buf + p));
  // The last 1 to 64 bytes go through a block of spaces, so no byte at or
  // beyond len is read and a sequence cut off by the end meets an ASCII byte.
  uint8_t tail[64];
  std::memset(tail, 0x20, sizeof(tail));
  std::memcpy(tail, buf + p, len - p);
  checker.check_block(simd::load_block(tail));
  return !checker.has_error();
}
