#ifndef TARNWICK_FUZZ_JSON_REFERENCE_H
#define TARNWICK_FUZZ_JSON_REFERENCE_H

// A slow, obviously-correct reader of JSON text that the fuzzers hold the
// library against. It accepts exactly the documents the library must accept
// and builds the values the library must produce:
//  - the whole text is UTF-8; whitespace is space, tab, line feed and
//    carriage return only;
//  - a non-empty container opened at nesting level L (the root is level 1)
//    needs L < depth_limit; empty containers never count;
//  - integers are exact (int64, else uint64 from 2^63 up, else big integers
//    kept as text or rejected, 20-digit ones from 2^64 up included);
//  - doubles are whatever strtod (correctly rounding) gives; an infinite
//    result is rejected;
//  - \u escapes must pair surrogates; an unpaired one is rejected.
// It never reads outside [data, data + size).

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tarnwick/dom.h"

namespace tarnwick_fuzz {

// Four hex digits at p as a number; false for any other byte.
inline bool reference_hex4(const uint8_t* p, uint32_t& v) {
  v = 0;
  for (size_t k = 0; k < 4; k++) {
    const uint8_t h = p[k];
    uint32_t d;
    if (h >= '0' && h <= '9') d = h - '0';
    else if (h >= 'a' && h <= 'f') d = h - 'a' + 10;
    else if (h >= 'A' && h <= 'F') d = h - 'A' + 10;
    else return false;
    v = v * 16 + d;
  }
  return true;
}

// Appends the UTF-8 form of a code point (surrogates included, as they
// come).
inline void reference_put_utf8(std::string& s, uint32_t cp) {
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (cp >> 18));
    s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

struct ref_value {
  char kind{'n'};  // the tape tag: [ { " l u d Z t f n
  std::string text;  // string content, or a big integer's digits
  int64_t i{0};
  uint64_t u{0};
  uint64_t bits{0};
  std::vector<std::string> keys;  // objects: one per item
  std::vector<ref_value> items;
};

// Length of the well-formed UTF-8 sequence at p (at most n bytes), or 0.
inline size_t utf8_length(const uint8_t* p, size_t n) {
  const uint8_t c = p[0];
  if (c < 0x80) return 1;
  size_t len;
  uint8_t lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (n < len || p[1] < lo || p[1] > hi) return 0;
  for (size_t k = 2; k < len; k++) {
    if ((p[k] & 0xC0) != 0x80) return 0;
  }
  return len;
}

inline bool valid_utf8(const uint8_t* p, size_t n) {
  size_t i = 0;
  while (i < n) {
    const size_t len = utf8_length(p + i, n - i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

inline bool is_ws(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
inline bool is_op(uint8_t c) {
  return c == ',' || c == ':' || c == '[' || c == ']' || c == '{' || c == '}';
}

class json_reference {
 public:
  json_reference(const uint8_t* data, size_t size, size_t depth_limit, bool keep_big_integers)
      : p_(data), n_(size), depth_limit_(depth_limit), keep_big_(keep_big_integers) {}

  // One whole document: a value surrounded by whitespace only.
  bool parse_document(ref_value& out) {
    if (!valid_utf8(p_, n_)) return false;
    pos_ = 0;
    skip_ws();
    if (!value(out, 1)) return false;
    skip_ws();
    return pos_ == n_;
  }

  // The next document of a stream starting at `from`: skips whitespace, reads
  // one value. On success [start, end) is the document's text. A scalar
  // (number or atom) must be followed by the end, whitespace or an operator.
  // Returns false at the end of the input too (then start == n).
  bool next_document(size_t from, size_t& start, size_t& end, ref_value& out) {
    pos_ = from;
    skip_ws();
    start = pos_;
    if (pos_ == n_) return false;
    if (!value(out, 1)) return false;
    end = pos_;
    if (out.kind != '"' && out.kind != '[' && out.kind != '{' && pos_ < n_ &&
        !is_ws(p_[pos_]) && !is_op(p_[pos_])) {
      return false;
    }
    return true;
  }

  bool saw_big_integer() const { return saw_big_; }

 private:
  void skip_ws() {
    while (pos_ < n_ && is_ws(p_[pos_])) pos_++;
  }
  bool peek(uint8_t c) const { return pos_ < n_ && p_[pos_] == c; }
  bool literal(const char* word) {
    const size_t len = std::strlen(word);
    if (n_ - pos_ < len || std::memcmp(p_ + pos_, word, len) != 0) return false;
    pos_ += len;
    return true;
  }

  bool value(ref_value& out, size_t level) {
    if (pos_ >= n_) return false;
    const uint8_t c = p_[pos_];
    switch (c) {
      case '[': return array(out, level);
      case '{': return object(out, level);
      case '"':
        out.kind = '"';
        return string(out.text);
      case 't': out.kind = 't'; return literal("true");
      case 'f': out.kind = 'f'; return literal("false");
      case 'n': out.kind = 'n'; return literal("null");
      default: return number(out);
    }
  }

  bool array(ref_value& out, size_t level) {
    out.kind = '[';
    pos_++;
    skip_ws();
    if (peek(']')) {
      pos_++;
      return true;
    }
    if (level >= depth_limit_) return false;
    for (;;) {
      skip_ws();
      out.items.emplace_back();
      if (!value(out.items.back(), level + 1)) return false;
      skip_ws();
      if (peek(']')) {
        pos_++;
        return true;
      }
      if (!peek(',')) return false;
      pos_++;
    }
  }

  bool object(ref_value& out, size_t level) {
    out.kind = '{';
    pos_++;
    skip_ws();
    if (peek('}')) {
      pos_++;
      return true;
    }
    if (level >= depth_limit_) return false;
    for (;;) {
      skip_ws();
      if (!peek('"')) return false;
      out.keys.emplace_back();
      if (!string(out.keys.back())) return false;
      skip_ws();
      if (!peek(':')) return false;
      pos_++;
      skip_ws();
      out.items.emplace_back();
      if (!value(out.items.back(), level + 1)) return false;
      skip_ws();
      if (peek('}')) {
        pos_++;
        return true;
      }
      if (!peek(',')) return false;
      pos_++;
    }
  }

  bool hex4(size_t at, uint32_t& v) const {
    if (at > n_ || n_ - at < 4) return false;
    return reference_hex4(p_ + at, v);
  }


  bool string(std::string& out) {
    pos_++;  // opening quote
    for (;;) {
      if (pos_ >= n_) return false;
      const uint8_t c = p_[pos_];
      if (c == '"') {
        pos_++;
        return true;
      }
      if (c < 0x20) return false;
      if (c != '\\') {
        out += static_cast<char>(c);
        pos_++;
        continue;
      }
      if (pos_ + 1 >= n_) return false;
      const uint8_t e = p_[pos_ + 1];
      pos_ += 2;
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          uint32_t cp;
          if (!hex4(pos_, cp)) return false;
          pos_ += 4;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            uint32_t low;
            if (n_ - pos_ < 6 || p_[pos_] != '\\' || p_[pos_ + 1] != 'u' || !hex4(pos_ + 2, low) ||
                low < 0xDC00 || low > 0xDFFF) {
              return false;
            }
            pos_ += 6;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          reference_put_utf8(out, cp);
          break;
        }
        default: return false;
      }
    }
  }

  bool digit_at(size_t at) const { return at < n_ && p_[at] >= '0' && p_[at] <= '9'; }

  bool number(ref_value& out) {
    const size_t start = pos_;
    const bool negative = peek('-');
    if (negative) pos_++;
    if (!digit_at(pos_)) return false;
    const size_t int_start = pos_;
    while (digit_at(pos_)) pos_++;
    const size_t int_digits = pos_ - int_start;
    if (int_digits > 1 && p_[int_start] == '0') return false;
    bool is_double = false;
    if (peek('.')) {
      pos_++;
      if (!digit_at(pos_)) return false;
      while (digit_at(pos_)) pos_++;
      is_double = true;
    }
    if (peek('e') || peek('E')) {
      pos_++;
      if (peek('+') || peek('-')) pos_++;
      if (!digit_at(pos_)) return false;
      while (digit_at(pos_)) pos_++;
      is_double = true;
    }
    // The library checks the byte after a number against the ten bytes that
    // may follow one; the grammar above does the same through its callers,
    // except for a quote or letter glued to the number, caught here.
    if (pos_ < n_ && !is_ws(p_[pos_]) && !is_op(p_[pos_])) return false;
    const std::string text(reinterpret_cast<const char*>(p_ + start), pos_ - start);
    if (is_double) {
      const double d = std::strtod(text.c_str(), nullptr);
      if (d > 1.7976931348623157e308 || d < -1.7976931348623157e308) return false;
      out.kind = 'd';
      std::memcpy(&out.bits, &d, 8);
      return true;
    }
    const std::string digits = text.substr(negative ? 1 : 0);
    // Compare digit strings of equal length to avoid any arithmetic overflow.
    auto at_most = [&](const char* bound) {
      const size_t bl = std::strlen(bound);
      if (digits.size() != bl) return digits.size() < bl;
      return digits.compare(bound) <= 0;
    };
    if (negative) {
      if (at_most("9223372036854775808")) {
        uint64_t v = std::strtoull(digits.c_str(), nullptr, 10);
        out.kind = 'l';
        out.i = static_cast<int64_t>(0 - v);
        return true;
      }
    } else {
      if (at_most("9223372036854775807")) {
        out.kind = 'l';
        out.i = static_cast<int64_t>(std::strtoull(digits.c_str(), nullptr, 10));
        return true;
      }
      if (at_most("18446744073709551615")) {
        out.kind = 'u';
        out.u = std::strtoull(digits.c_str(), nullptr, 10);
        return true;
      }
    }
    saw_big_ = true;
    if (!keep_big_) return false;
    out.kind = 'Z';
    out.text = text;
    return true;
  }

  const uint8_t* p_;
  size_t n_;
  size_t pos_{0};
  size_t depth_limit_;
  bool keep_big_;
  bool saw_big_{false};
};

// ---- Comparing a finished tape with a reference value ----

// Checks the element at `index` against `ref`; on a mismatch returns false
// and says where in `why`.
inline bool same_value(const tarnwick::dom::document& doc, uint64_t index, const ref_value& ref,
                       std::string& why) {
  using namespace tarnwick;
  const uint64_t word = doc.tape_words[index];
  const char tag = static_cast<char>(word >> 56);
  if (tag != ref.kind) {
    why = "tag " + std::string(1, tag) + " expected " + std::string(1, ref.kind) + " at " +
          std::to_string(index);
    return false;
  }
  const dom::element e(&doc, index);
  switch (tag) {
    case '"':
    case 'Z': {
      const auto s = tag == '"' ? e.as_string() : e.as_big_integer();
      if (s.error != SUCCESS || s.value != ref.text) {
        why = "string at " + std::to_string(index);
        return false;
      }
      return true;
    }
    case 'l':
      if (word != dom::tape_word(dom::tag_int64) ||
          static_cast<int64_t>(doc.tape_words[index + 1]) != ref.i) {
        why = "int64 at " + std::to_string(index) + " expected " + std::to_string(ref.i);
        return false;
      }
      return true;
    case 'u':
      if (word != dom::tape_word(dom::tag_uint64) || doc.tape_words[index + 1] != ref.u) {
        why = "uint64 at " + std::to_string(index);
        return false;
      }
      return true;
    case 'd':
      if (word != dom::tape_word(dom::tag_double) || doc.tape_words[index + 1] != ref.bits) {
        why = "double at " + std::to_string(index);
        return false;
      }
      return true;
    case 't':
    case 'f':
    case 'n':
      if ((word & dom::payload_mask) != 0) {
        why = "atom payload at " + std::to_string(index);
        return false;
      }
      return true;
    case '[':
    case '{': {
      const uint64_t end1 = word & 0xFFFFFFFFull;
      const uint64_t count = (word >> 32) & 0xFFFFFF;
      const size_t n = ref.items.size();
      const uint64_t expect_count = n < 0xFFFFFF ? n : 0xFFFFFF;
      if (end1 < index + 2 || count != expect_count) {
        why = "container word at " + std::to_string(index);
        return false;
      }
      const uint64_t close = doc.tape_words[end1 - 1];
      const char close_tag = tag == '[' ? ']' : '}';
      if (static_cast<char>(close >> 56) != close_tag || (close & dom::payload_mask) != index) {
        why = "container end word for " + std::to_string(index);
        return false;
      }
      uint64_t k = index + 1;
      for (size_t item = 0; item < n; item++) {
        if (k >= end1 - 1) {
          why = "container ends early at " + std::to_string(index);
          return false;
        }
        if (tag == '{') {
          ref_value key;
          key.kind = '"';
          key.text = ref.keys[item];
          if (!same_value(doc, k, key, why)) return false;
          k++;
        }
        if (!same_value(doc, k, ref.items[item], why)) return false;
        k = dom::element(&doc, k).next_index();
      }
      if (k != end1 - 1) {
        why = "container has extra children at " + std::to_string(index);
        return false;
      }
      return true;
    }
    default:
      why = "unknown tag";
      return false;
  }
}

// A whole finished tape: root words around the value.
inline bool same_document(const tarnwick::dom::document& doc, const ref_value& ref,
                          std::string& why) {
  const uint64_t first = doc.tape_words[0];
  if (static_cast<char>(first >> 56) != 'r') {
    why = "first root word";
    return false;
  }
  const uint64_t total = first & tarnwick::dom::payload_mask;
  if (!same_value(doc, 1, ref, why)) return false;
  const uint64_t after = tarnwick::dom::element(&doc, 1).next_index();
  if (after + 1 != total || doc.tape_words[after] != tarnwick::dom::tape_word(tarnwick::dom::tag_root)) {
    why = "final root word";
    return false;
  }
  return true;
}

// Bytes of the string buffer that belong to records (the rest may hold
// leftovers of block copies).
inline size_t used_string_bytes(const tarnwick::dom::document& doc) {
  const uint64_t total = doc.tape_words[0] & tarnwick::dom::payload_mask;
  size_t used = 0;
  for (uint64_t k = 1; k + 1 < total; k++) {
    const uint64_t w = doc.tape_words[k];
    const char tag = static_cast<char>(w >> 56);
    if (tag == 'l' || tag == 'u' || tag == 'd') {
      k++;  // the raw value word
      continue;
    }
    if (tag != '"' && tag != 'Z') continue;
    const size_t off = w & tarnwick::dom::payload_mask;
    uint32_t len;
    std::memcpy(&len, doc.string_bytes + off, 4);
    if (off + 4 + len + 1 > used) used = off + 4 + len + 1;
  }
  return used;
}

}  // namespace tarnwick_fuzz

#endif
