// The streaming writer over random call sequences, beside a reference that
// knows which calls are allowed and what text they make: a plain byte loop
// for the escapes, an independent UTF-8 check and a stack of open
// containers. A valid sequence must give exactly the reference's text, which
// must parse and write back unchanged; an invalid one must fail with the
// reference's error and leave the caller's string as it was.
//
// Input: a sequence of calls, one byte each (its value modulo 12 picks the
// call), followed by the call's operands: a length byte and that many bytes
// for strings and keys, eight bytes for numbers, one byte for booleans and
// raw fragments.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/error.h"
#include "tarnwick/parser.h"
#include "tarnwick/to_chars.h"
#include "tarnwick/to_json.h"
#include "tarnwick/writer.h"

namespace {

using tarnwick::error_code;

// Well-formed UTF-8, byte by byte: no overlong forms, no surrogates, nothing
// above U+10FFFF.
bool utf8_ok(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const uint8_t b = static_cast<uint8_t>(s[i]);
    size_t n;
    uint32_t cp;
    if (b < 0x80) {
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      n = 1;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      n = 2;
      cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      n = 3;
      cp = b & 0x07;
    } else {
      return false;
    }
    if (i + n >= s.size()) return false;
    for (size_t k = 1; k <= n; ++k) {
      const uint8_t c = static_cast<uint8_t>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    if ((n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += n + 1;
  }
  return true;
}

void quote(std::string& out, std::string_view s) {
  static const char hex[] = "0123456789abcdef";
  out += '"';
  for (char ch : s) {
    const uint8_t c = static_cast<uint8_t>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 15];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

// Raw fragments with their compact form ("" for text that does not parse)
// and the parse's error.
struct fragment {
  const char* text;
  const char* compact;
  error_code error;
};
const fragment fragments[] = {
    {" [ 1 , 2 ] ", "[1,2]", tarnwick::SUCCESS},
    {"{\"a\" :\n null}", "{\"a\":null}", tarnwick::SUCCESS},
    {"\"x y\"", "\"x y\"", tarnwick::SUCCESS},
    {"\t-12 ", "-12", tarnwick::SUCCESS},
    {"[", "", tarnwick::TAPE_ERROR},
    {"tru", "", tarnwick::T_ATOM_ERROR},
    {"", "", tarnwick::EMPTY},
    {"1 2", "", tarnwick::TAPE_ERROR},
};

// The reference: what may come next and the text so far.
struct reference {
  std::string text;
  std::vector<char> open;  // '{' or '['
  bool need_comma = false;
  bool key_due = false;    // in an object, a key must come next
  bool value_due = false;  // a key was written, its value must come
  bool root_done = false;
  error_code error = tarnwick::SUCCESS;

  bool fail(error_code e) {
    if (error == tarnwick::SUCCESS) error = e;
    return false;
  }
  bool value_allowed() {
    if (error != tarnwick::SUCCESS) return false;
    if (root_done || key_due) return fail(tarnwick::TAPE_ERROR);
    return true;
  }
  void before_value() {
    if (need_comma && !value_due) text += ',';
  }
  void after_value() {
    value_due = false;
    if (open.empty()) {
      root_done = true;
    } else {
      need_comma = true;
      key_due = open.back() == '{';
    }
  }
  void start(char bracket) {
    if (!value_allowed()) return;
    before_value();
    text += bracket;
    open.push_back(bracket);
    need_comma = false;
    value_due = false;
    key_due = bracket == '{';
  }
  void end(char bracket) {
    if (error != tarnwick::SUCCESS) return;
    if (open.empty() || open.back() != bracket || value_due) {
      fail(tarnwick::TAPE_ERROR);
      return;
    }
    text += bracket == '{' ? '}' : ']';
    open.pop_back();
    after_value();
  }
  void key(std::string_view k) {
    if (error != tarnwick::SUCCESS) return;
    if (open.empty() || open.back() != '{' || !key_due) {
      fail(tarnwick::TAPE_ERROR);
      return;
    }
    if (!utf8_ok(k)) {
      fail(tarnwick::UTF8_ERROR);
      return;
    }
    if (need_comma) text += ',';
    quote(text, k);
    text += ':';
    key_due = false;
    value_due = true;
  }
  void scalar(const std::string& json) {
    if (!value_allowed()) return;
    before_value();
    text += json;
    after_value();
  }
  error_code finish() const {
    if (error != tarnwick::SUCCESS) return error;
    if (!root_done) return open.empty() && !value_due ? tarnwick::EMPTY : tarnwick::INCOMPLETE_ARRAY_OR_OBJECT;
    return tarnwick::SUCCESS;
  }
};

struct input {
  const uint8_t* p;
  size_t n;
  bool empty() const { return n == 0; }
  uint8_t byte() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
  uint64_t word() {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | byte();
    return v;
  }
  std::string_view bytes() {
    size_t len = byte() % 24;
    if (len > n) len = n;
    std::string_view s(reinterpret_cast<const char*>(p), len);
    p += len;
    n -= len;
    return s;
  }
};

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "writer fuzz: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Deep enough for any text of at most 4096 calls.
  static tarnwick::parser parser(0xFFFFFFFF, 8192);
  input in{data, size};
  reference ref;
  std::string out = "prefix";
  tarnwick::writer w(out);
  size_t calls = 0;
  while (!in.empty() && calls < 4096) {
    ++calls;
    switch (in.byte() % 12) {
      case 0: w.start_object(); ref.start('{'); break;
      case 1: w.end_object(); ref.end('{'); break;
      case 2: w.start_array(); ref.start('['); break;
      case 3: w.end_array(); ref.end('['); break;
      case 4: {
        const std::string_view k = in.bytes();
        w.key(k);
        ref.key(k);
        break;
      }
      case 5: {
        const std::string_view s = in.bytes();
        w.value(s);
        if (ref.value_allowed()) {
          if (!utf8_ok(s)) {
            ref.fail(tarnwick::UTF8_ERROR);
          } else {
            std::string q;
            quote(q, s);
            ref.scalar(q);
          }
        }
        break;
      }
      case 6: {
        const int64_t v = static_cast<int64_t>(in.word());
        w.value(v);
        ref.scalar(std::to_string(v));
        break;
      }
      case 7: {
        const uint64_t v = in.word();
        w.value(v);
        ref.scalar(std::to_string(v));
        break;
      }
      case 8: {
        const uint64_t bits = in.word();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        w.value(d);
        if (ref.value_allowed()) {
          if (!std::isfinite(d)) {
            ref.fail(tarnwick::NUMBER_ERROR);
          } else {
            char buf[32];
            char* end = tarnwick::internal::to_chars(buf, buf + sizeof buf, d);
            ref.scalar(std::string(buf, end));
          }
        }
        break;
      }
      case 9: {
        const bool b = in.byte() & 1;
        w.value(b);
        ref.scalar(b ? "true" : "false");
        break;
      }
      case 10: w.value(nullptr); ref.scalar("null"); break;
      default: {
        const fragment& f = fragments[in.byte() % (sizeof fragments / sizeof fragments[0])];
        w.raw_json(f.text);
        if (ref.value_allowed()) {
          if (f.error != tarnwick::SUCCESS) {
            ref.fail(f.error);
          } else {
            ref.scalar(f.compact);
          }
        }
        break;
      }
    }
    check(w.error() == ref.error, "the writer's error differs from the reference's");
  }
  const error_code expected = ref.finish();
  const error_code got = w.complete();
  check(got == expected, "complete() differs from the reference");
  if (got != tarnwick::SUCCESS) {
    check(out == "prefix", "a failed writer left text in the caller's string");
    return 0;
  }
  check(out == "prefix" + ref.text, "the text differs from the reference's");
  const std::string text = out.substr(6);
  auto doc = parser.parse(text.data(), text.size());
  check(doc.error == tarnwick::SUCCESS, "the text does not parse");
  check(tarnwick::to_json(doc.value) == text, "the text does not write back unchanged");
  return 0;
}
