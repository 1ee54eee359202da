// Scalar UTF-8 validation: a byte-by-byte decoder with a 16-byte ASCII skip.
// Included inside the fallback kernel's namespace. Every multi-byte read is
// preceded by a length check, so nothing at or beyond len is read.

inline bool utf8_is_continuation(uint8_t b) noexcept { return (b & 0xC0) == 0x80; }

bool validate_utf8_kernel(const char* text, size_t len) noexcept {
  const uint8_t* buf = reinterpret_cast<const uint8_t*>(text);
  size_t p = 0;
  while (p < len) {
    if (p + 16 <= len) {
      uint64_t w0;
      uint64_t w1;
      std::memcpy(&w0, buf + p, 8);
      std::memcpy(&w1, buf + p + 8, 8);
      if (((w0 | w1) & 0x8080808080808080ull) == 0) {
        p += 16;
        continue;
      }
    }
    const uint8_t b = buf[p];
    if (b < 0x80) {
      p += 1;
    } else if (b >= 0xC0 && b <= 0xDF) {
      if (p + 2 > len || b < 0xC2 || !utf8_is_continuation(buf[p + 1])) return false;
      p += 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      if (p + 3 > len || !utf8_is_continuation(buf[p + 1]) || !utf8_is_continuation(buf[p + 2])) {
        return false;
      }
      const uint32_t cp = (uint32_t{b} & 0x0F) << 12 | (uint32_t{buf[p + 1]} & 0x3F) << 6 |
                          (uint32_t{buf[p + 2]} & 0x3F);
      if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
      p += 3;
    } else if (b >= 0xF0 && b <= 0xF7) {
      if (p + 4 > len || !utf8_is_continuation(buf[p + 1]) || !utf8_is_continuation(buf[p + 2]) ||
          !utf8_is_continuation(buf[p + 3])) {
        return false;
      }
      const uint32_t cp = (uint32_t{b} & 0x07) << 18 | (uint32_t{buf[p + 1]} & 0x3F) << 12 |
                          (uint32_t{buf[p + 2]} & 0x3F) << 6 | (uint32_t{buf[p + 3]} & 0x3F);
      if (cp < 0x10000 || cp > 0x10FFFF) return false;
      p += 4;
    } else {
      return false;  // a continuation without a lead, or F8..FF
    }
  }
  return true;
}
