// The icelake string block: one 64-byte step of the unescaper's copy loop,
// one register of the vector layer (native AVX-512, or its portable form
// under TARNWICK_EMULATE_AVX512). Included inside the kernel's bracket, after
// simd.h.

// The 64 bytes at src, already stored at dst, and where backslashes and
// quotes sit among them (bit i for byte i).
struct string_block {
  static constexpr uint32_t bytes = 64;
  uint64_t backslash_bits;
  uint64_t quote_bits;
  uint32_t first_backslash() const noexcept {
    return static_cast<uint32_t>(simd::trailing_zeros(backslash_bits));
  }
  uint32_t first_quote() const noexcept {
    return static_cast<uint32_t>(simd::trailing_zeros(quote_bits));
  }
};

static_assert(simd::register_bytes == 64, "one register makes one string block");

// A register of backslashes and one of quotes, read from memory (defined in
// icelake/implementation.cpp): the compare takes them as operands, where a splat would be
// rebuilt from an immediate for every string that follows a call.
extern const uint8_t string_block_backslashes[64];
extern const uint8_t string_block_quotes[64];

inline string_block copy_string_block(const uint8_t* src, uint8_t* dst) noexcept {
  const simd::vreg bytes = simd::load(src);
  simd::store(dst, bytes);
  return string_block{simd::eq_bits(bytes, simd::load(string_block_backslashes)),
                      simd::eq_bits(bytes, simd::load(string_block_quotes))};
}
