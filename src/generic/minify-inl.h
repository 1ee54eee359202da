// Vector minifier: drops the whitespace bytes that lie outside strings, 64
// bytes at a time, on stage 1's block classification. Included inside a
// vector kernel's bracket by generic/vector_kernel-inl.h, after
// generic/stage1-inl.h. No includes and no namespace here.
//
// Compaction, per kernel:
// - With byte compress (icelake): the kept bytes of a block are packed by one
//   compress under the keep mask and stored as 64 bytes.
// - Otherwise (westmere, haswell): every 16-byte group is packed by two byte
//   shuffles. The first packs each 8-byte half to its front, its indexes
//   taken from keep_index_table; the second closes the gap that the dropped
//   bytes of the low half leave between the two halves. Both shuffles stay
//   within a 16-byte lane, so a 32-byte register does both of its groups at
//   once. The kernel's minify_layer.h supplies the three operations this needs
//   beyond simd.h (shuffle_by_halves, shuffle_by_lanes, store_lane).
//
// Writes are whole groups (16 or 64 bytes) at the current output position.
// That position never runs ahead of the input position, and the main loop
// stops while more than one step of input is left, so a group store of the
// main loop ends before the input length; the tail goes through local
// buffers. An output buffer of the input's length is therefore enough, and
// no byte at or beyond the input length is read.

// ---- Compaction tables ----

// Entry m: the positions 0 to 7 whose bit in m is clear, ascending, one per
// byte from the low byte up, then zero bytes. Entry 0 is 0, 1, ..., 7;
// entry 0xFF is all zeros.
struct minify_keep_index_table {
  uint64_t entry[256];
  constexpr uint64_t operator[](size_t m) const noexcept { return entry[m]; }
};

constexpr minify_keep_index_table make_keep_index_table() noexcept {
  minify_keep_index_table t{};
  for (unsigned m = 0; m < 256; m++) {
    uint64_t word = 0;
    unsigned kept = 0;
    for (unsigned bit = 0; bit < 8; bit++) {
      if ((m & (1u << bit)) == 0) {
        word |= uint64_t{bit} << (8 * kept);
        kept++;
      }
    }
    t.entry[m] = word;
  }
  return t;
}

// Entry m: twice the number of set bits of m, the offset of mask number
// popcount(m) in lane_merge_masks counted in 8-byte units.
struct minify_double_popcount_table {
  uint8_t entry[256];
  constexpr uint8_t operator[](size_t m) const noexcept { return entry[m]; }
};

constexpr minify_double_popcount_table make_double_popcount_table() noexcept {
  minify_double_popcount_table t{};
  for (unsigned m = 0; m < 256; m++) {
    unsigned bits = 0;
    for (unsigned bit = 0; bit < 8; bit++) bits += (m >> bit) & 1u;
    t.entry[m] = static_cast<uint8_t>(2 * bits);
  }
  return t;
}

// Mask k (0 to 8), 16 bytes: 0, 1, ..., 7 - k, then 8, 9, ..., 15, then k
// bytes 0xFF. Shuffling a group whose halves are packed to their fronts by
// mask k, where k bytes of the low half were dropped, moves the high half
// down against the kept low bytes and clears the last k bytes.
struct minify_lane_merge_masks {
  uint8_t bytes[9 * 16];
};

constexpr minify_lane_merge_masks make_lane_merge_masks() noexcept {
  minify_lane_merge_masks t{};
  for (unsigned k = 0; k <= 8; k++) {
    unsigned n = 0;
    for (unsigned i = 0; i + k < 8; i++) t.bytes[16 * k + n++] = static_cast<uint8_t>(i);
    for (unsigned i = 8; i < 16; i++) t.bytes[16 * k + n++] = static_cast<uint8_t>(i);
    while (n < 16) t.bytes[16 * k + n++] = 0xFF;
  }
  return t;
}

constexpr minify_keep_index_table keep_index_table = make_keep_index_table();
constexpr minify_double_popcount_table double_popcount_table = make_double_popcount_table();
constexpr minify_lane_merge_masks lane_merge_masks = make_lane_merge_masks();

static_assert(keep_index_table[0] == 0x0706050403020100ull, "entry 0 keeps every byte");
static_assert(keep_index_table[0xFF] == 0, "entry 0xFF keeps none");
static_assert(double_popcount_table[0xFF] == 16, "eight set bits: mask 8");
static_assert(lane_merge_masks.bytes[16 * 8] == 8 && lane_merge_masks.bytes[16 * 8 + 8] == 0xFF,
              "mask 8 starts with the high half and clears its back half");

// ---- Compaction ----

// Packs the bytes of block `b` whose bit in `drop` is clear to `out`, in
// order, and returns the new output position. Writes 64 bytes at `out` with
// byte compress, else 16 bytes at each group's output position. A template
// over the register type so that each kernel's compaction primitives are
// found through the register's namespace and the other branch is never
// compiled for it.
template <typename V>
inline uint8_t* minify_compact_block(const simd::block& b, uint64_t drop, uint8_t* out) noexcept {
  if constexpr (simd::has_byte_compress) {
    const uint64_t keep = ~drop;
    const V packed = compress_bytes(V(b.r[0]), keep);
    simd::store(out, packed);
    return out + static_cast<size_t>(simd::popcount(keep));
  } else {
    constexpr size_t lanes = simd::register_bytes / 16;
    for (size_t i = 0; i < simd::registers_per_block; i++) {
      const uint64_t d = drop >> (i * simd::register_bytes);
      // The first shuffle's indexes, one table row per 8-byte half; the
      // second shuffle's mask, one row per 16-byte lane.
      const uint64_t* halves[2 * lanes];
      const uint8_t* merges[lanes];
      for (size_t h = 0; h < 2 * lanes; h++) {
        halves[h] = &keep_index_table.entry[(d >> (8 * h)) & 0xFF];
      }
      for (size_t j = 0; j < lanes; j++) {
        const size_t eighths = double_popcount_table[(d >> (16 * j)) & 0xFF];
        merges[j] = lane_merge_masks.bytes + 8 * eighths;
      }
      const V packed = shuffle_by_lanes(shuffle_by_halves(V(b.r[i]), halves), merges);
      for (size_t j = 0; j < lanes; j++) {
        store_lane(out, packed, j);
        out += 16 - static_cast<size_t>(simd::popcount((d >> (16 * j)) & 0xFFFF));
      }
    }
    return out;
  }
}

// Classifies one block, carrying the escape and string state, and packs its
// kept bytes to `out`.
inline uint8_t* minify_block(const uint8_t* src, block_carries& carries, uint8_t* out) noexcept {
  const simd::block b = simd::load_block(src);
  const block_classes c = classify_block(b, carries);
  const uint64_t drop = c.whitespace & ~c.in_string;
  return minify_compact_block<simd::vreg>(b, drop, out);
}

// ---- Minifier ----

error_code minify_kernel(const uint8_t* buf, size_t len, uint8_t* dst, size_t& dst_len) noexcept {
  if (len == 0) {
    dst_len = 0;
    return SUCCESS;
  }
  constexpr size_t step = 64 * simd::step_blocks;
  block_carries carries;
  uint8_t* out = dst;
  size_t p = 0;
  // Stop while more than one step is left: the last 1 to `step` bytes always
  // go to the tail, which keeps every store of this loop inside the output.
  for (; p + step < len; p += step) {
    for (size_t k = 0; k < simd::step_blocks; k++) {
      out = minify_block(buf + p + 64 * k, carries, out);
    }
  }

  // The tail, padded with spaces. A padding space outside a string is
  // dropped; inside a string left open it would be kept, hence the bound by
  // the bytes actually remaining.
  const size_t remaining = len - p;
  uint8_t tail[step];
  uint8_t tail_out[step];
  std::memset(tail, 0x20, step);
  std::memcpy(tail, buf + p, remaining);
  uint8_t* tail_end = tail_out;
  for (size_t k = 0; k < simd::step_blocks; k++) {
    tail_end = minify_block(tail + 64 * k, carries, tail_end);
  }
  const size_t tail_kept = static_cast<size_t>(tail_end - tail_out);
  const size_t tail_copy = tail_kept < remaining ? tail_kept : remaining;
  std::memcpy(out, tail_out, tail_copy);
  out += tail_copy;

  if (carries.in_string != 0) {
    dst_len = 0;
    return UNCLOSED_STRING;
  }
  dst_len = static_cast<size_t>(out - dst);
  return SUCCESS;
}
