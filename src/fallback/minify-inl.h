// Scalar minifier: drops the whitespace bytes that lie outside strings, one
// byte per step and without a branch on the byte. Included inside the
// fallback kernel's namespace by fallback/kernel.cpp. No includes and no
// namespace here.
//
// Every byte is written at the current output position and the position
// advances only when the byte is kept, so a dropped byte is overwritten by
// the next one. The output position never passes the input position, which
// is why an output buffer of the input's length always suffices.

// ---- Byte classes ----

struct minify_byte_class {
  uint8_t is_quote;        // 1 for 0x22 only
  uint8_t not_backslash;   // 0 for 0x5C only
  uint8_t not_whitespace;  // 0 for 0x20, 0x09, 0x0A, 0x0D
};

struct minify_byte_class_table {
  minify_byte_class entry[256];
  constexpr const minify_byte_class& operator[](uint8_t c) const noexcept { return entry[c]; }
};

constexpr minify_byte_class_table make_minify_byte_classes() noexcept {
  minify_byte_class_table t{};
  for (unsigned c = 0; c < 256; c++) {
    t.entry[c].is_quote = c == 0x22 ? 1 : 0;
    t.entry[c].not_backslash = c == 0x5C ? 0 : 1;
    const bool whitespace = c == 0x20 || c == 0x09 || c == 0x0A || c == 0x0D;
    t.entry[c].not_whitespace = whitespace ? 0 : 1;
  }
  return t;
}

constexpr minify_byte_class_table minify_byte_classes = make_minify_byte_classes();

// ---- Minifier ----

error_code minify_kernel(const uint8_t* buf, size_t len, uint8_t* dst, size_t& dst_len) noexcept {
  if (len == 0) {
    dst_len = 0;
    return SUCCESS;
  }
  uint32_t in_string = 0;
  uint32_t not_escaped = 1;
  size_t out = 0;
  for (size_t i = 0; i < len; i++) {
    const uint8_t c = buf[i];
    const minify_byte_class& k = minify_byte_classes[c];
    in_string ^= k.is_quote & not_escaped;
    dst[out] = c;
    out += k.not_whitespace | in_string;
    // After a backslash the escape state flips (a run of backslashes
    // alternates); after any other byte the next byte is not escaped.
    not_escaped = ((not_escaped ^ 1u) | k.not_backslash) & 1u;
  }
  // The count of kept bytes is reported even when a string was left open:
  // the whole input has been copied by then.
  dst_len = out;
  return in_string != 0 ? UNCLOSED_STRING : SUCCESS;
}
