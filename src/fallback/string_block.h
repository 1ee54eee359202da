// The fallback string block: the unescaper's copy loop one byte at a time.
// Included inside the kernel's namespace, before the unescaper.

// The byte at src, already stored at dst, and whether it is a backslash or a
// quote. With a single byte, whatever is found is at offset 0.
struct string_block {
  static constexpr uint32_t bytes = 1;
  uint64_t backslash_bits;
  uint64_t quote_bits;
  uint32_t first_backslash() const noexcept { return 0; }
  uint32_t first_quote() const noexcept { return 0; }
};

inline string_block copy_string_block(const uint8_t* src, uint8_t* dst) noexcept {
  const uint8_t byte = *src;
  *dst = byte;
  return string_block{byte == '\\', byte == '"'};
}
