/*
 * Turns byte offsets into line and column, follows a pointer from a root value to the value it
 * names, and writes values as compact JSON. One macro selects the library for positions and
 * pointers, a second one for the compact text, so the two choices are independent. The local
 * `lookup` decodes a fragment first, then descends one token at a time and returns the first error
 * it meets. The local `append_json` walks containers with its own stack and leaves leaf values to
 * `append_scalar` and keys to `append_string`.
 */
#include "library_bridge.h"

#include <cstdint>
#include <cstring>
#include <vector>

#if !TARNWICK_CLI_LIBRARY_TO_JSON
#include "tarnwick/to_chars.h"
#endif

namespace tarnwick_cli {

// ---- Positions ----

position locate_offset(const char* text, size_t size, size_t offset) noexcept {
#if TARNWICK_CLI_LIBRARY_LOCATION
  const tarnwick::text_location at = tarnwick::locate(text, size, offset);
  return {at.line, at.column};
#else
  if (offset > size) offset = size;
  size_t line = 1;
  size_t line_start = 0;
  const char* p = text;
  const char* end = text + offset;
  while (p < end) {
    const void* hit = std::memchr(p, '\n', static_cast<size_t>(end - p));
    if (hit == nullptr) break;
    p = static_cast<const char*>(hit) + 1;
    ++line;
    line_start = static_cast<size_t>(p - text);
  }
  return {line, offset - line_start + 1};
#endif
}

position last_error_position(const tarnwick::parser& parser, const char* text,
                             size_t size) noexcept {
#if TARNWICK_CLI_LIBRARY_LOCATION
  (void)text;
  (void)size;
  const tarnwick::text_location at = parser.error_location();
  return {at.line, at.column};
#else
  return locate_offset(text, size, parser.error_offset());
#endif
}

// ---- Pointers ----

tarnwick::tarnwick_result<tarnwick::dom::element> lookup(tarnwick::dom::element root,
                                                         std::string_view pointer) noexcept {
#if TARNWICK_CLI_LIBRARY_LOCATION
  return root.at_pointer(pointer);
#else
  using tarnwick::dom::element;
  // Declared outside the block below because `pointer` may view it for the rest of the walk.
  std::string decoded;
  if (!pointer.empty() && pointer[0] == '#') {
    auto hex = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    for (size_t i = 1; i < pointer.size(); ++i) {
      if (pointer[i] != '%') {
        decoded += pointer[i];
        continue;
      }
      // Two hex digits must follow the percent sign: `%2F` becomes 2 * 16 + 15 = 47, a slash.
      // Decoding precedes the split into tokens, so that slash separates tokens.
      if (i + 2 >= pointer.size() || hex(pointer[i + 1]) < 0 || hex(pointer[i + 2]) < 0)
        return {element(), tarnwick::INVALID_URI_FRAGMENT};
      decoded += static_cast<char>(hex(pointer[i + 1]) * 16 + hex(pointer[i + 2]));
      i += 2;
    }
    pointer = decoded;
  }
  if (pointer.empty()) return {root, tarnwick::SUCCESS};
  if (pointer[0] != '/') return {element(), tarnwick::INVALID_JSON_POINTER};
  element current = root;
  size_t at = 1;
  for (;;) {
    size_t end = pointer.find('/', at);
    if (end == std::string_view::npos) end = pointer.size();
    std::string token;
    for (size_t i = at; i < end; ++i) {
      if (pointer[i] != '~') {
        token += pointer[i];
        continue;
      }
      // A single pass decodes each escape once, so `~01` becomes `~1` and not a slash. A tilde
      // before any other character, or at the token's end, is an error.
      if (i + 1 >= end || (pointer[i + 1] != '0' && pointer[i + 1] != '1'))
        return {element(), tarnwick::INVALID_JSON_POINTER};
      token += pointer[i + 1] == '0' ? '~' : '/';
      ++i;
    }
    if (current.is_object()) {
      const auto next = current.find_field(token);
      if (next.error != tarnwick::SUCCESS) return next;
      current = next.value;
    } else if (current.is_array()) {
      const bool digits =
          !token.empty() && token.find_first_not_of("0123456789") == std::string::npos;
      // Leading zeros are refused, so `0` is an index and `01` is not. Eighteen digits fit in 64
      // bits, which keeps `stoull` from throwing.
      if (!digits || (token.size() > 1 && token[0] == '0') || token.size() > 18)
        return {element(),
                token == "-" ? tarnwick::INDEX_OUT_OF_BOUNDS : tarnwick::INVALID_JSON_POINTER};
      const auto next = current.as_array().value.at(static_cast<size_t>(std::stoull(token)));
      if (next.error != tarnwick::SUCCESS) return next;
      current = next.value;
    } else {
      return {element(), tarnwick::INCORRECT_TYPE};
    }
    // Tested after the token is used, so `/a/` looks up `a` and then an empty token.
    if (end == pointer.size()) return {current, tarnwick::SUCCESS};
    at = end + 1;
  }
#endif
}

// ---- Compact text ----

#if !TARNWICK_CLI_LIBRARY_TO_JSON
namespace {

void append_string(std::string_view s, std::string& out) {
  static const char hex[] = "0123456789abcdef";
  out += '"';
  size_t run = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // Bytes that need no escape extend the current run, which is copied in one append. Bytes from
    // 0x80 up are among them, so UTF-8 text passes unchanged.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 15];
    }
  }
  out.append(s.data() + run, s.size() - run);
  out += '"';
}

void append_scalar(const tarnwick::dom::element& e, std::string& out) {
  using namespace tarnwick::dom;
  switch (e.kind()) {
    case kind_string: append_string(e.as_string().value, out); break;
    case kind_int64: out += std::to_string(e.as_int64().value); break;
    case kind_uint64: out += std::to_string(e.as_uint64().value); break;
    case kind_double: {
      char buf[64];
      const char* end = tarnwick::internal::to_chars(buf, buf + sizeof(buf), e.as_double().value);
      out.append(buf, static_cast<size_t>(end - buf));
      break;
    }
    case kind_bool: out += e.as_bool().value ? "true" : "false"; break;
    case kind_big_integer: out += e.as_big_integer().value; break;
    default: out += "null"; break;
  }
}

}  // namespace
#endif

void append_json(tarnwick::dom::element value, std::string& out) {
#if TARNWICK_CLI_LIBRARY_TO_JSON
  tarnwick::to_json(value, out);
#else
  using namespace tarnwick;
  // An explicit stack: the parser accepts any depth the user asks for.
  struct frame {
    bool is_object;
    bool first;
    // Only the pair that matches `is_object` is used; the other stays value-initialized.
    dom::array::iterator a, a_end;
    dom::object::iterator o, o_end;
  };
  std::vector<frame> stack;
  auto open = [&](const dom::element& e) {
    if (e.is_array()) {
      const dom::array arr = e.as_array().value;
      out += '[';
      stack.push_back({false, true, arr.begin(), arr.end(), {}, {}});
    } else if (e.is_object()) {
      const dom::object obj = e.as_object().value;
      out += '{';
      stack.push_back({true, true, {}, {}, obj.begin(), obj.end()});
    } else {
      append_scalar(e, out);
    }
  };
  // A scalar root pushes no frame, so the loop below does not run.
  open(value);
  while (!stack.empty()) {
    frame& f = stack.back();
    if (f.is_object ? f.o == f.o_end : f.a == f.a_end) {
      out += f.is_object ? '}' : ']';
      stack.pop_back();
      continue;
    }
    if (!f.first) out += ',';
    f.first = false;
    if (f.is_object) {
      const dom::member m = *f.o;
      // Advance before calling `open`: it may push a frame and reallocate the stack, after which
      // `f` dangles. The member is copied out first for the same reason.
      ++f.o;
      append_string(m.key, out);
      out += ':';
      open(m.value);
    } else {
      const dom::element e = *f.a;
      ++f.a;
      open(e);
    }
  }
#endif
}

}  // namespace tarnwick_cli
