#ifndef TARNWICK_GENERIC_LAZY_POINTER_H
#define TARNWICK_GENERIC_LAZY_POINTER_H

// Decoding of JSON pointers for the lazy reader: the URI fragment form, the
// reference tokens with their ~0 / ~1 escapes, and array indexes.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tarnwick/error.h"

namespace tarnwick {
namespace lazy {
namespace internal {

inline int hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "#..." to the pointer it stands for: the '#' dropped and every %XX
// replaced by its byte. `out` holds at least fragment.size() bytes.
inline error_code decode_fragment(std::string_view fragment, char* out,
                                  std::string_view& pointer) noexcept {
  size_t n = 0;
  for (size_t i = 1; i < fragment.size(); ++i) {
    if (fragment[i] != '%') {
      out[n++] = fragment[i];
      continue;
    }
    if (i + 2 >= fragment.size()) return INVALID_URI_FRAGMENT;
    const int high = hex_value(fragment[i + 1]);
    const int low = hex_value(fragment[i + 2]);
    if (high < 0 || low < 0) return INVALID_URI_FRAGMENT;
    out[n++] = static_cast<char>(high * 16 + low);
    i += 2;
  }
  pointer = std::string_view(out, n);
  return SUCCESS;
}

// The reference token `raw` (between two '/') with ~0 and ~1 replaced by
// '~' and '/'; any other '~' is INVALID_JSON_POINTER. `out` holds at least
// raw.size() bytes.
inline error_code decode_token(std::string_view raw, char* out, std::string_view& token) noexcept {
  size_t n = 0;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '~') {
      out[n++] = raw[i];
      continue;
    }
    if (i + 1 == raw.size()) return INVALID_JSON_POINTER;
    if (raw[i + 1] == '0') {
      out[n++] = '~';
    } else if (raw[i + 1] == '1') {
      out[n++] = '/';
    } else {
      return INVALID_JSON_POINTER;
    }
    ++i;
  }
  token = std::string_view(out, n);
  return SUCCESS;
}

// An array index token: "0" or digits without a leading zero. '-' (the
// element after the last) designates nothing that exists.
inline error_code decode_index(std::string_view token, size_t& index) noexcept {
  if (token == "-") return INDEX_OUT_OF_BOUNDS;
  if (token.empty() || (token.size() > 1 && token[0] == '0')) return INVALID_JSON_POINTER;
  size_t value = 0;
  for (const char c : token) {
    if (c < '0' || c > '9') return INVALID_JSON_POINTER;
    const size_t digit = static_cast<size_t>(c - '0');
    // Beyond any array that 32-bit indexes can describe.
    if (value > (SIZE_MAX - digit) / 10) return INDEX_OUT_OF_BOUNDS;
    value = value * 10 + digit;
  }
  index = value;
  return SUCCESS;
}

}  // namespace internal
}  // namespace lazy
}  // namespace tarnwick

#endif
