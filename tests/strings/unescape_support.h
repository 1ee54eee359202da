#ifndef TARNWICK_TESTS_STRINGS_UNESCAPE_SUPPORT_H
#define TARNWICK_TESTS_STRINGS_UNESCAPE_SUPPORT_H

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.h"
#include "tarnwick/parser_implementation.h"

// Shared by the strings tests: an independent model of the unescaper and two
// ways of calling a parser object's unescaper.
namespace strings_test {

// The three ways a parser object unescapes.
enum class mode { strict, replace, wobbly };
constexpr mode all_modes[] = {mode::strict, mode::replace, mode::wobbly};

inline const char* mode_name(mode m) {
  switch (m) {
    case mode::strict: return "strict";
    case mode::replace: return "replace";
    case mode::wobbly: return "wobbly";
  }
  return "?";
}

// UTF-8 bytes of a code point up to 0x10FFFF, surrogates included.
inline std::string utf8(uint32_t cp) {
  // Count the continuation bytes first, then fill from the back.
  int tail = cp < 0x80 ? 0 : cp < 0x800 ? 1 : cp < 0x10000 ? 2 : 3;
  static const uint8_t lead[] = {0x00, 0xC0, 0xE0, 0xF0};
  std::string out(static_cast<size_t>(tail + 1), '\0');
  for (int i = tail; i > 0; i--) {
    out[static_cast<size_t>(i)] = static_cast<char>(0x80 | (cp & 0x3F));
    cp >>= 6;
  }
  out[0] = static_cast<char>(lead[tail] | cp);
  return out;
}

namespace detail {

// Four hex digits at in[at..at+3], if they all exist and are hex digits.
inline std::optional<uint32_t> hex4(std::string_view in, size_t at) {
  if (at + 4 > in.size()) return std::nullopt;
  uint32_t value = 0;
  for (size_t k = 0; k < 4; k++) {
    const char c = in[at + k];
    uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    value = value * 16 + digit;
  }
  return value;
}

inline bool is_high(uint32_t v) { return v >= 0xD800 && v <= 0xDBFF; }
inline bool is_low(uint32_t v) { return v >= 0xDC00 && v <= 0xDFFF; }

}  // namespace detail

// The unescaper as a plain model: `in` starts after the opening quote and
// holds the closing quote somewhere; nothing past `in` exists. Null for an
// invalid escape.
inline std::optional<std::string> reference_unescape(std::string_view in, mode m) {
  std::string out;
  size_t i = 0;
  while (i < in.size()) {
    const char c = in[i];
    if (c == '"') return out;
    if (c != '\\') {
      out += c;
      i++;
      continue;
    }
    if (i + 1 >= in.size()) break;
    switch (in[i + 1]) {
      case '"': out += '"'; i += 2; continue;
      case '\\': out += '\\'; i += 2; continue;
      case '/': out += '/'; i += 2; continue;
      case 'b': out += '\b'; i += 2; continue;
      case 'f': out += '\f'; i += 2; continue;
      case 'n': out += '\n'; i += 2; continue;
      case 'r': out += '\r'; i += 2; continue;
      case 't': out += '\t'; i += 2; continue;
      case 'u': break;
      default: return std::nullopt;
    }
    const std::optional<uint32_t> first = detail::hex4(in, i + 2);
    if (!first) return std::nullopt;
    if (detail::is_high(*first) && i + 7 < in.size() && in[i + 6] == '\\' && in[i + 7] == 'u') {
      const std::optional<uint32_t> second = detail::hex4(in, i + 8);
      if (second && detail::is_low(*second)) {
        out += utf8(0x10000 + ((*first - 0xD800) << 10) + (*second - 0xDC00));
        i += 12;
        continue;
      }
    }
    if (detail::is_high(*first) || detail::is_low(*first)) {
      if (m == mode::strict) return std::nullopt;
      out += m == mode::replace ? std::string("\xEF\xBF\xBD") : utf8(*first);
    } else {
      out += utf8(*first);
    }
    i += 6;
  }
  ADD_FAILURE() << "test input without a closing quote";
  return std::nullopt;
}

namespace detail {

inline uint8_t* call(const tarnwick::internal::dom_parser_implementation& p, const uint8_t* src,
              uint8_t* dst, mode m) {
  switch (m) {
    case mode::strict: return p.parse_string(src, dst, false);
    case mode::replace: return p.parse_string(src, dst, true);
    case mode::wobbly: return p.parse_wobbly_string(src, dst);
  }
  return nullptr;
}

// Padding that would change the result if it were ever taken as content:
// quotes, backslashes and hex digits.
inline void fill_hostile(uint8_t* at, size_t n) {
  static const char pattern[] = "\"\\u0aF\\\"";
  for (size_t i = 0; i < n; i++) at[i] = static_cast<uint8_t>(pattern[i % (sizeof(pattern) - 1)]);
}

}  // namespace detail

// Runs the parser's unescaper on `in` (which must hold the closing quote)
// placed at the very end of readable memory, followed by exactly
// TARNWICK_PADDING bytes of hostile filler. On success it runs again into a
// destination of exactly the result's length plus one 64-byte block, before
// an inaccessible page, and fails the test if the two runs disagree. Two
// mappings per call: for hand-made cases.
inline std::optional<std::string> guarded_unescape(const tarnwick::internal::dom_parser_implementation& p,
                                            std::string_view in, mode m) {
  tarnwick_test::guarded_buffer src(std::string(in), TARNWICK_PADDING);
  if (src.data() == nullptr) {
    ADD_FAILURE() << "cannot map a guarded buffer";
    return std::nullopt;
  }
  detail::fill_hostile(src.data() + in.size(), TARNWICK_PADDING);

  // Output never outgrows the input.
  std::vector<uint8_t> roomy(in.size() + 64);
  const uint8_t* end = detail::call(p, src.data(), roomy.data(), m);
  if (end == nullptr) return std::nullopt;
  std::string first(reinterpret_cast<const char*>(roomy.data()),
                    static_cast<size_t>(end - roomy.data()));

  // The destination need stay writable for one block past the result only.
  tarnwick_test::guarded_buffer dst(first.size(), 64);
  if (dst.data() == nullptr) {
    ADD_FAILURE() << "cannot map a guarded buffer";
    return std::nullopt;
  }
  const uint8_t* end2 = detail::call(p, src.data(), dst.data(), m);
  EXPECT_EQ(end2, dst.data() + first.size()) << "second run into a tight destination differs";
  if (end2 == dst.data() + first.size()) {
    EXPECT_EQ(0, std::memcmp(dst.data(), first.data(), first.size()));
  }
  return first;
}

// Unescapes the string starting at `src` inside a buffer the caller has
// padded; `room` is the destination size (content plus one block at least).
// For bulk and random inputs.
inline std::optional<std::string> plain_unescape(const tarnwick::internal::dom_parser_implementation& p,
                                          const uint8_t* src, size_t room, mode m) {
  std::vector<uint8_t> dst(room);
  const uint8_t* end = detail::call(p, src, dst.data(), m);
  if (end == nullptr) return std::nullopt;
  if (end < dst.data() || end > dst.data() + room) {
    ADD_FAILURE() << "result pointer outside the destination";
    return std::nullopt;
  }
  return std::string(reinterpret_cast<const char*>(dst.data()), static_cast<size_t>(end - dst.data()));
}

}  // namespace strings_test

#endif
