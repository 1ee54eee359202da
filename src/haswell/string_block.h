// The haswell string block: one 32-byte step of the unescaper's copy loop,
// one register of the vector layer. Included inside the kernel's bracket,
// after simd.h.

// The 32 bytes at src, already stored at dst, and where backslashes and
// quotes sit among them (bit i for byte i; bits 32..63 stay clear).
struct string_block {
  static constexpr uint32_t bytes = 32;
  uint64_t backslash_bits;
  uint64_t quote_bits;
  uint32_t first_backslash() const noexcept {
    return static_cast<uint32_t>(simd::trailing_zeros(backslash_bits));
  }
  uint32_t first_quote() const noexcept {
    return static_cast<uint32_t>(simd::trailing_zeros(quote_bits));
  }
};

static_assert(simd::register_bytes == 32, "one register makes one string block");

// A register of backslashes and one of quotes, read from memory (defined in
// haswell/implementation.cpp): the compare takes them as operands, where a splat would be
// rebuilt from an immediate for every string that follows a call.
extern const uint8_t string_block_backslashes[32];
extern const uint8_t string_block_quotes[32];

inline string_block copy_string_block(const uint8_t* src, uint8_t* dst) noexcept {
  const simd::vreg bytes = simd::load(src);
  simd::store(dst, bytes);
  return string_block{simd::eq_bits(bytes, simd::load(string_block_backslashes)),
                      simd::eq_bits(bytes, simd::load(string_block_quotes))};
}
