// The neon string block: one 32-byte step of the unescaper's copy loop, as
// two 16-byte registers of the vector layer. Included inside the kernel's
// bracket, after simd.h.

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

static_assert(simd::register_bytes == 16, "two registers make one string block");

inline string_block copy_string_block(const uint8_t* src, uint8_t* dst) noexcept {
  const simd::vreg low = simd::load(src);
  const simd::vreg high = simd::load(src + 16);
  simd::store(dst, low);
  simd::store(dst + 16, high);
  return string_block{simd::eq_bits(low, '\\') | (simd::eq_bits(high, '\\') << 16),
                      simd::eq_bits(low, '"') | (simd::eq_bits(high, '"') << 16)};
}
