/*
 * Appends the compact JSON text of a DOM value to the caller's string, with the writer chosen at
 * compile time. If the library's header is found, append_json just forwards to it; otherwise it
 * walks the value itself, passing scalars to append_scalar and keys to append_string.
 */
#include "compact_json.h"

#if __has_include("tarnwick/to_json.h")
#include "tarnwick/to_json.h"
#define TARNWICK_CLI_LIBRARY_TO_JSON 1
#else
// Until the library has its compact writer, a stand-in that writes the
// same text.
#define TARNWICK_CLI_LIBRARY_TO_JSON 0
#include <vector>
#endif

#if !TARNWICK_CLI_LIBRARY_TO_JSON
#include "tarnwick/to_chars.h"
#endif

namespace tarnwick_cli {

// ---- Compact text ----

#if !TARNWICK_CLI_LIBRARY_TO_JSON
namespace {

// Bytes that need no escape are copied in stretches; run marks where the pending stretch starts.
// For a, newline, b the newline at i = 1 flushes "a" and sets run to 2, and the final append adds
// "b".
void append_string(std::string_view s, std::string& out) {
  static const char hex[] = "0123456789abcdef";
  out += '"';
  size_t run = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    // Unsigned, so that UTF-8 bytes from 0x80 up don't compare as negative and get escaped.
    const unsigned char c = static_cast<unsigned char>(s[i]);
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
    // Selects which iterator pair is in use; the other stays value-initialized and is not
    // compared.
    bool is_object;
    bool first;
    dom::array::iterator a, a_end;
    dom::object::iterator o, o_end;
  };
  std::vector<frame> stack;
  // A scalar is written whole; a container gets only its opening bracket and a frame, and the loop
  // below writes the rest.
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
  open(value);
  while (!stack.empty()) {
    frame& f = stack.back();
    // Checked before the comma, so an empty container closes at once: [1,[]] gives no stray comma.
    if (f.is_object ? f.o == f.o_end : f.a == f.a_end) {
      out += f.is_object ? '}' : ']';
      stack.pop_back();
      continue;
    }
    if (!f.first) out += ',';
    f.first = false;
    if (f.is_object) {
      const dom::member m = *f.o;
      // Advance before open: its push_back may reallocate the stack and leave f dangling.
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
