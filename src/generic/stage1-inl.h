// Vector stage 1: structural indexing 64 bytes at a time over the kernel's
// vector layer. Included inside a vector kernel's bracket by
// generic/vector_kernel-inl.h, after generic/utf8-inl.h. No includes and no
// namespace here.
//
// Block classification, reusable by any generic body that walks JSON text in
// 64-byte blocks (the minifier uses it):
//
//   struct block_carries { uint64_t escape; uint64_t in_string; };   // start zeroed
//   struct block_classes { uint64_t escaped, quotes, in_string, whitespace, operators; };
//   block_classes classify_block(const simd::block& b, block_carries& carries) noexcept;
//
// Bit i of each mask stands for byte i of the block. `escaped`: preceded by
// an odd run of backslashes (runs from earlier blocks counted). `quotes`:
// unescaped quotes. `in_string`: from each opening quote up to, not
// including, its closing quote. `whitespace`: 0x20, 0x09, 0x0A, 0x0D.
// `operators`: , : [ ] { } (and the control bytes 0x0C and 0x1A, which the
// table test cannot tell apart; they are invalid outside strings anyway).
// `carries` is updated for the next block.

// ---- Block classification ----

struct block_carries {
  uint64_t escape = 0;     // bit 0: the next block's first byte is escaped
  uint64_t in_string = 0;  // all ones when the last block ended inside a string
};

struct block_classes {
  uint64_t escaped;
  uint64_t quotes;
  uint64_t in_string;
  uint64_t whitespace;
  uint64_t operators;
};

// Bit k set when byte k is preceded by an odd number of consecutive
// backslashes. Subtracting the run starts from the odd positions above them
// makes the borrow ripple through each run; the parity of where the ripple
// stops tells whether the run was odd.
inline __attribute__((always_inline)) uint64_t escaped_bits(uint64_t backslashes,
                                                            uint64_t& carry) noexcept {
  if (backslashes == 0) {
    const uint64_t escaped = carry;
    carry = 0;
    return escaped;
  }
  constexpr uint64_t odd_bits = 0xAAAAAAAAAAAAAAAAull;
  const uint64_t starts = backslashes & ~carry;
  const uint64_t code = (((starts << 1) | odd_bits) - starts) ^ odd_bits;
  const uint64_t escaped = (backslashes | carry) ^ code;
  carry = (code & backslashes) >> 63;
  return escaped;
}

// Bit i of the result = table[byte i & 15] equals (byte i | extra); bytes
// with the top bit set never match (the lookup yields 0 for them). Block
// masks as in block_compare_bits.
template <typename V, bool with_extra>
inline __attribute__((always_inline)) uint64_t block_lookup_bits(const simd::block& b, V table,
                                                                 V extra) noexcept {
  if constexpr (simd::has_block_masks) {
    V masks[simd::registers_per_block];
    for (size_t i = 0; i < simd::registers_per_block; i++) {
      const V looked_up = simd::lookup16(table, b.r[i]);
      masks[i] = eq_mask(looked_up, with_extra ? V(b.r[i] | extra) : V(b.r[i]));
    }
    return block_bits(masks);
  } else {
    uint64_t bits = 0;
    for (size_t i = 0; i < simd::registers_per_block; i++) {
      const simd::vreg looked_up = simd::lookup16(table, b.r[i]);
      if constexpr (with_extra) {
        bits |= simd::eq_bits(looked_up, b.r[i] | extra) << (i * simd::register_bytes);
      } else {
        bits |= simd::eq_bits(looked_up, b.r[i]) << (i * simd::register_bytes);
      }
    }
    return bits;
  }
}

inline __attribute__((always_inline)) uint64_t block_table_bits(const simd::block& b,
                                                                simd::vreg table,
                                                                simd::vreg extra) noexcept {
  return block_lookup_bits<simd::vreg, true>(b, table, extra);
}

inline __attribute__((always_inline)) uint64_t block_table_bits(const simd::block& b,
                                                                simd::vreg table) noexcept {
  return block_lookup_bits<simd::vreg, false>(b, table, table);
}

// The constants of the classification. Stage 1 builds them once per call and
// hides them from the optimiser (`hidden`), which would otherwise rebuild
// some of them on every block of its long loop.
struct classify_constants {
  simd::vreg backslash, quote, space_bit, control_bound;
  simd::vreg whitespace_table, operator_table;

  explicit classify_constants(bool hidden) noexcept
      : backslash(simd::splat(0x5C)),
        quote(simd::splat(0x22)),
        space_bit(simd::splat(0x20)),
        control_bound(simd::splat(0x1F)),
        // Entry [b & 15] equals b exactly for the four whitespace bytes; the
        // filler entries match no byte of their own row.
        whitespace_table(simd::repeat16(0x20, 0x64, 0x64, 0x64, 0x11, 0x64, 0x71, 0x02, 0x64, 0x09,
                                        0x0A, 0x70, 0x64, 0x0D, 0x64, 0x64)),
        // Entry [b & 15] equals b | 0x20 for , : [ ] { } (and 0x0C, 0x1A).
        operator_table(simd::repeat16(0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                      0x3A, 0x7B, 0x2C, 0x7D, 0x00, 0x00)) {
    if (hidden) {
      backslash = simd::opaque(backslash);
      quote = simd::opaque(quote);
      space_bit = simd::opaque(space_bit);
      control_bound = simd::opaque(control_bound);
      whitespace_table = simd::opaque(whitespace_table);
      operator_table = simd::opaque(operator_table);
    }
  }
};

inline __attribute__((always_inline)) block_classes classify_block(
    const simd::block& b, block_carries& carries, const classify_constants& k) noexcept {
  block_classes c;
  c.escaped = escaped_bits(block_eq_bits(b, k.backslash), carries.escape);
  c.quotes = block_eq_bits(b, k.quote) & ~c.escaped;
  c.in_string = simd::prefix_xor(c.quotes) ^ carries.in_string;
  carries.in_string = static_cast<uint64_t>(static_cast<int64_t>(c.in_string) >> 63);
  c.whitespace = block_table_bits(b, k.whitespace_table);
  c.operators = block_table_bits(b, k.operator_table, k.space_bit);
  return c;
}

inline __attribute__((always_inline)) block_classes classify_block(
    const simd::block& b, block_carries& carries) noexcept {
  return classify_block(b, carries, classify_constants(false));
}

// ---- Writing positions ----

// Writes base + the number of every set bit of `bits`, ascending, at `out`
// and returns how many there are. May write past that count, but never past
// out[63]: the index array keeps 64 entries of room per block.
template <typename V>
inline __attribute__((always_inline)) uint32_t write_block_positions(uint32_t* out, uint64_t bits,
                                                                     uint32_t base) noexcept {
  if (bits == 0) return 0;
  const int n = simd::popcount(bits);
  if constexpr (simd::has_byte_compress) {
    // The compress primitives are found through V's namespace when this is
    // instantiated, so kernels without them never see these calls.
    static constexpr uint8_t byte_numbers[64] = {
        0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
        22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43,
        44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63};
    const V numbers = compress_bytes(V(simd::load(byte_numbers)), bits);
    store_widened(out, numbers, 0, base);
    if (n > 16) store_widened(out + 16, numbers, 1, base);
    if (n > 32) store_widened(out + 32, numbers, 2, base);
    if (n > 48) store_widened(out + 48, numbers, 3, base);
  } else {
    // Fixed groups of four, up to 24 entries, so that the common counts cost
    // no per-entry test; the values written beyond n are overwritten later.
    int k = 0;
    for (; k < 24; k += 4) {
      if (k > 0 && n <= k) break;
      for (int j = 0; j < 4; j++) {
        out[k + j] = base + static_cast<uint32_t>(simd::trailing_zeros(bits));
        bits = simd::clear_lowest_bit(bits);
      }
    }
    for (; k < n; k++) {
      out[k] = base + static_cast<uint32_t>(simd::trailing_zeros(bits));
      bits = simd::clear_lowest_bit(bits);
    }
  }
  return static_cast<uint32_t>(n);
}

// ---- Stage 1 ----

// The byte classes of one block, before escapes and strings are resolved.
struct block_masks {
  uint64_t backslashes;
  uint64_t quotes;      // every quote, escaped or not
  uint64_t operators;   // as in block_classes
  uint64_t separators;  // operators and whitespace
  uint64_t controls;    // bytes up to 0x1F
};

// Bit i = top bit of byte i of the block's registers `masks` (each byte
// 0x00 or 0xFF).
template <typename V>
inline __attribute__((always_inline)) uint64_t mask_block_bits(const V* masks) noexcept {
  if constexpr (simd::has_block_masks) {
    return block_bits(masks);
  } else {
    uint64_t bits = 0;
    for (size_t i = 0; i < simd::registers_per_block; i++) {
      bits |= simd::sign_bits(masks[i]) << (i * simd::register_bytes);
    }
    return bits;
  }
}

// With class_planes, the five classes travel as three bit planes: the
// classes are disjoint but for the control bytes, so every byte is one of
// eight kinds, which the planes (separator, `upper`, `lower`) number as
//   operator 110, operator that is a control byte (0C, 1A) 111,
//   space 100, whitespace control byte 101, quote 010, backslash 011,
//   other control byte 001, anything else 000.
// Three mask moves and a few scalar operations replace five mask moves, for
// four more vector ORs per register. That pays where the mask moves are the
// narrow port (haswell's two registers per block); with four registers per
// block (westmere, neon) the ORs cost more than the moves saved, and
// compares that give bit masks straight away (icelake) need no moves.
template <typename V>
inline __attribute__((always_inline)) block_masks raw_block_masks(
    const simd::block& b, const classify_constants& k) noexcept {
  V separator[simd::registers_per_block];
  V upper[simd::registers_per_block];
  V lower[simd::registers_per_block];
  for (size_t i = 0; i < simd::registers_per_block; i++) {
    const V r = b.r[i];
    const V op = eq_mask(V(simd::lookup16(k.operator_table, r)), V(r | k.space_bit));
    const V ws = eq_mask(V(simd::lookup16(k.whitespace_table, r)), r);
    const V backslash = eq_mask(r, V(k.backslash));
    separator[i] = op | ws;
    upper[i] = op | eq_mask(r, V(k.quote)) | backslash;
    lower[i] = le_mask(r, V(k.control_bound)) | backslash;
  }
  const uint64_t separators = mask_block_bits(separator);
  const uint64_t uppers = mask_block_bits(upper);
  const uint64_t lowers = mask_block_bits(lower);
  const uint64_t quote_or_backslash = uppers & ~separators;
  block_masks m;
  m.backslashes = quote_or_backslash & lowers;
  m.quotes = quote_or_backslash & ~lowers;
  m.operators = separators & uppers;
  m.separators = separators;
  m.controls = lowers & ~quote_or_backslash;
  return m;
}

// What stage 1 carries from one block to the next besides the UTF-8 state.
// Kept in a local of stage1 and reached only through always-inlined code, so
// that the compiler can hold every field in a register.
struct stage1_carries {
  block_carries block;
  uint64_t scalar = 0;     // bit 0: the previous block ended on a non-quote scalar byte
  uint64_t unescaped = 0;  // control bytes found inside strings
  // Each block's positions are written while the next block is classified:
  // the classification then lies before the writer's threshold branches and
  // is not thrown away when one of them is mispredicted.
  uint64_t pending = 0;  // structurals of the previous block, not yet written
};

// The structurals of one block: operators and scalar starts, minus
// everything inside a string and the closing quotes; an opening quote stays
// as its string's index.
inline __attribute__((always_inline)) uint64_t block_structurals(
    const simd::block& b, stage1_carries& carries, const classify_constants& k) noexcept {
  if constexpr (!simd::class_planes) {
    // One mask per class, resolved by the minifier's classification: the
    // order of operations the kernels without planes were measured fastest in.
    const block_classes c = classify_block(b, carries.block, k);
    const uint64_t scalar = ~(c.whitespace | c.operators);
    const uint64_t nonquote = scalar & ~c.quotes;
    const uint64_t follows = (nonquote << 1) | carries.scalar;
    carries.scalar = nonquote >> 63;
    carries.unescaped |= block_le_bits(b, k.control_bound) & c.in_string;
    return (c.operators | (scalar & ~follows)) & ~(c.quotes ^ c.in_string);
  } else {
    const block_masks m = raw_block_masks<simd::vreg>(b, k);
    const uint64_t escaped = escaped_bits(m.backslashes, carries.block.escape);
    const uint64_t quotes = m.quotes & ~escaped;
    const uint64_t in_string = simd::prefix_xor(quotes) ^ carries.block.in_string;
    carries.block.in_string = static_cast<uint64_t>(static_cast<int64_t>(in_string) >> 63);
    const uint64_t scalar = ~m.separators;
    const uint64_t nonquote = scalar & ~quotes;
    const uint64_t follows = (nonquote << 1) | carries.scalar;
    carries.scalar = nonquote >> 63;
    carries.unescaped |= m.controls & in_string;
    return (m.operators | (scalar & ~follows)) & ~(quotes ^ in_string);
  }
}

// Classifies the block at input position `start` and writes the previous
// block's positions (which start 64 bytes earlier; nothing is pending before
// the first block); returns the new cursor.
inline __attribute__((always_inline)) uint32_t* scan_block(const simd::block& b, size_t start,
                                                           stage1_carries& carries,
                                                           const classify_constants& k,
                                                           uint32_t* out) noexcept {
  const uint64_t structurals = block_structurals(b, carries, k);
  out += write_block_positions<simd::vreg>(out, carries.pending, static_cast<uint32_t>(start) - 64);
  carries.pending = structurals;
  return out;
}

// Scans the step_blocks blocks at `src`, whose first byte is input position
// `start`; returns the new cursor. The blocks are spelt out rather than
// looped over, so that both stay in registers. A template so that only the
// branch for the kernel's count is compiled.
template <size_t blocks_per_step = simd::step_blocks>
inline __attribute__((always_inline)) uint32_t* scan_step(const uint8_t* src, size_t start,
                                                          stage1_carries& carries,
                                                          const classify_constants& k,
                                                          utf8_checker& utf8,
                                                          uint32_t* out) noexcept {
  static_assert(blocks_per_step == 1 || blocks_per_step == 2, "one or two blocks per step");
  if constexpr (blocks_per_step == 1) {
    const simd::block blocks[1] = {simd::load_block(src)};
    utf8.check_blocks(blocks);
    return scan_block(blocks[0], start, carries, k, out);
  } else {
    // The UTF-8 check comes last: its branch (is the step ASCII?) is the one
    // most often mispredicted, and work issued before it survives a miss.
    const simd::block blocks[2] = {simd::load_block(src), simd::load_block(src + 64)};
    out = scan_block(blocks[0], start, carries, k, out);
    out = scan_block(blocks[1], start + 64, carries, k, out);
    utf8.check_blocks(blocks);
    return out;
  }
}

error_code dom_parser_implementation::stage1(const uint8_t* buf, size_t len,
                                             stage1_mode mode) noexcept {
  input_bytes = buf;
  input_length = len;
  if (len > byte_capacity) return CAPACITY;
  if (len == 0) return EMPTY;

  // A batch may end in the middle of a UTF-8 sequence that the next batch
  // completes: leave the sequence out of this scan.
  size_t drop = 0;
  if (mode != whole_input) {
    if (buf[len - 1] >= 0xC0) {
      drop = 1;
    } else if (len >= 2 && buf[len - 2] >= 0xE0) {
      drop = 2;
    } else if (len >= 3 && buf[len - 3] >= 0xF0) {
      drop = 3;
    }
    if (drop >= len) return UTF8_ERROR;
    len -= drop;
  }

  constexpr size_t step = 64 * simd::step_blocks;
  stage1_carries carries;
  const classify_constants constants(true);
  utf8_checker utf8;
  uint32_t* out = structural_positions;
  size_t p = 0;
  for (; p + step < len; p += step) out = scan_step(buf + p, p, carries, constants, utf8, out);
  // The last 1 to `step` bytes are scanned from a copy padded with spaces, so
  // no byte at or beyond len is read.
  uint8_t tail[step];
  std::memset(tail, 0x20, step);
  std::memcpy(tail, buf + p, len - p);
  out = scan_step(tail, p, carries, constants, utf8, out);
  out += write_block_positions<simd::vreg>(out, carries.pending,
                                           static_cast<uint32_t>(p + 64 * simd::step_blocks) - 64);

  const bool string_left_open = carries.block.in_string != 0;
  if (mode == whole_input && string_left_open) return UNCLOSED_STRING;
  if (carries.unescaped != 0) return UNESCAPED_CHARS;
  const uint32_t count = static_cast<uint32_t>(out - structural_positions);
  structural_count = count;
  internal::write_trailing_entries(structural_positions, count, len);
  resume_position = 0;
  if (count == 0) return EMPTY;
  // After the last batch no byte can complete a sequence cut off at its end:
  // such an input is not UTF-8, wherever the sequence lies.
  const bool cut_at_end_of_input = mode == stream_last_batch && drop != 0;
  const error_code scan_result = utf8.has_error() || cut_at_end_of_input ? UTF8_ERROR : SUCCESS;
  if (mode == whole_input) return scan_result;
  return internal::apply_stream_rules(buf, len, structural_positions, structural_count, mode,
                                      string_left_open, scan_result);
}
