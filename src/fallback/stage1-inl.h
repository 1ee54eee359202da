// Scalar stage 1: one table lookup per byte. Included inside a kernel's
// namespace. Until a kernel has its own vector stage 1 it may include this.

// ---- Byte classes ----
// bit 0: whitespace; bit 1: operator; bit 2: ends the fast string skip
// (control, quote, backslash); bit 3: non-ASCII (starts a UTF-8 check).
struct scalar_byte_classes {
  uint8_t entry[256];
  constexpr scalar_byte_classes() noexcept : entry() {
    for (int b = 0; b < 0x20; b++) entry[b] = 4;
    entry[0x09] = 5;
    entry[0x0A] = 5;
    entry[0x0D] = 5;
    entry[0x20] = 1;
    entry[static_cast<uint8_t>('"')] = 4;
    entry[static_cast<uint8_t>('\\')] = 4;
    entry[static_cast<uint8_t>(',')] = 2;
    entry[static_cast<uint8_t>(':')] = 2;
    entry[static_cast<uint8_t>('[')] = 2;
    entry[static_cast<uint8_t>(']')] = 2;
    entry[static_cast<uint8_t>('{')] = 2;
    entry[static_cast<uint8_t>('}')] = 2;
    for (int b = 0x80; b < 0x100; b++) entry[b] = 8;
  }
};
constexpr scalar_byte_classes scalar_classes{};

enum : uint8_t { class_whitespace = 1, class_operator = 2, class_string_stop = 4, class_non_ascii = 8 };

inline bool is_continuation(uint8_t b) noexcept { return (b & 0xC0) == 0x80; }

struct utf8_step {
  size_t next;     // where the string scan continues
  bool error;      // the sequence is invalid
  bool cut_off;    // the sequence runs past the end of the input
};

// Checks one UTF-8 sequence whose lead byte is at j (lead >= 0x80). Never
// reads at or beyond len: the cut-off test comes before any byte after the
// lead is looked at.
inline utf8_step check_utf8_sequence(const uint8_t* buf, size_t j, size_t len) noexcept {
  const uint8_t d = buf[j];
  if (d < 0xC0) return {j + 1, true, false};  // continuation without a lead
  size_t n = d < 0xE0 ? 2 : d < 0xF0 ? 3 : 4;
  if (j + n > len) return {j + 1, false, true};
  for (size_t k = 1; k < n; k++) {
    if (!is_continuation(buf[j + k])) return {j + 1, true, false};
  }
  const uint8_t d1 = buf[j + 1];
  bool bad = false;
  if (n == 2) {
    bad = d < 0xC2;  // overlong
  } else if (n == 3) {
    bad = (d == 0xE0 && d1 < 0xA0) || (d == 0xED && d1 >= 0xA0);  // overlong, surrogate
  } else {
    bad = (d == 0xF0 && d1 < 0x90) || (d == 0xF4 && d1 >= 0x90) || d >= 0xF5;
  }
  return {j + n, bad, false};
}

error_code dom_parser_implementation::stage1(const uint8_t* buf, size_t len,
                                             stage1_mode mode) noexcept {
  input_bytes = buf;
  input_length = len;
  if (len > byte_capacity) return CAPACITY;
  if (len == 0) return EMPTY;

  const uint8_t* const cls = scalar_classes.entry;
  uint32_t* out = structural_positions;
  error_code error = SUCCESS;
  bool unclosed = false;
  const bool streaming = mode != whole_input;

  size_t i = 0;
  while (i < len) {
    while (i < len && (cls[buf[i]] & class_whitespace)) i++;
    if (i >= len) break;
    *out++ = static_cast<uint32_t>(i);
    const uint8_t c = buf[i];
    if (c == '"') {
      size_t j = i + 1;
      for (;;) {
        while (j < len && (cls[buf[j]] & (class_string_stop | class_non_ascii)) == 0) j++;
        if (j >= len) {
          unclosed = true;
          break;
        }
        const uint8_t d = buf[j];
        if (d == '\\') {
          // The escaped byte is skipped, unless it is non-ASCII: then it
          // leads a UTF-8 sequence that is checked like any other, so that
          // valid text after a backslash is the unescaper's fault to report
          // (a bad escape), as in the vector kernels, not a UTF-8 fault.
          j += j + 1 < len && buf[j + 1] >= 0x80 ? 1 : 2;
          if (j >= len) {
            unclosed = true;
            break;
          }
        } else if (d == '"') {
          break;
        } else if (d < 0x20) {
          error = UNESCAPED_CHARS;
          j++;
        } else {
          utf8_step step = check_utf8_sequence(buf, j, len);
          if (step.cut_off) {
            if (streaming) {
              unclosed = true;
              break;
            }
            error = UTF8_ERROR;
          } else if (step.error) {
            error = UTF8_ERROR;
          }
          j = step.next;
        }
      }
      if (unclosed) {
        i = len;
        break;
      }
      i = j + 1;
    } else if (cls[c] & class_operator) {
      i++;
    } else {
      i++;
      while (i < len && (cls[buf[i]] & (class_whitespace | class_operator)) == 0) i++;
    }
  }

  uint32_t count = static_cast<uint32_t>(out - structural_positions);
  internal::write_trailing_entries(structural_positions, count, len);
  structural_count = count;
  if (count == 0) return EMPTY;
  resume_position = 0;
  if (mode == whole_input) return unclosed ? UNCLOSED_STRING : error;
  return internal::apply_stream_rules(buf, len, structural_positions, structural_count, mode,
                                      unclosed, error);
}
