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

// The four compare results packed at once, as a block's masks are: the
// backslashes in bits 0..31, the quotes in bits 32..63.
inline string_block copy_string_block(const uint8_t* src, uint8_t* dst) noexcept {
  const simd::vreg low = simd::load(src);
  const simd::vreg high = simd::load(src + 16);
  simd::store(dst, low);
  simd::store(dst + 16, high);
  const simd::vreg backslash = simd::splat('\\');
  const simd::vreg quote = simd::splat('"');
  const simd::vreg masks[4] = {simd::eq_mask(low, backslash), simd::eq_mask(high, backslash),
                               simd::eq_mask(low, quote), simd::eq_mask(high, quote)};
  const uint64_t bits = simd::block_bits(masks);
  return string_block{bits & 0xFFFFFFFFu, bits >> 32};
}
