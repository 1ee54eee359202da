#include "to_json.h"

#include <cstdint>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "stack.h"

#include "generic/to_chars_room.h"

namespace tarnwick_py {

// ---- Strings ----

namespace {

// For each ASCII byte: 0 when it stands as it is, else the letter of its
// short escape, or 'u' for the six-character form.
struct escape_table {
  // Indexed by values below 0x80 only; callers must rule out larger ones first.
  char code[128];
  constexpr escape_table() : code() {
    // Fills all control characters with the long form first; the lines below then overwrite the
    // five that have a short one, so the order matters.
    for (int c = 0; c < 0x20; c++) code[c] = 'u';
    code[0x08] = 'b';
    code[0x0C] = 'f';
    code[0x0A] = 'n';
    code[0x0D] = 'r';
    code[0x09] = 't';
    code[0x22] = '"';
    code[0x5C] = '\\';
  }
};
constexpr escape_table escapes;

const char hex_digits[] = "0123456789abcdef";

inline void put_u_escape(out_buffer& out, uint32_t unit) noexcept {
  char e[6] = {'\\', 'u', hex_digits[(unit >> 12) & 0xF], hex_digits[(unit >> 8) & 0xF],
               hex_digits[(unit >> 4) & 0xF], hex_digits[unit & 0xF]};
  out.put(e, 6);
}

// Callers make room for 12 bytes per code point (a surrogate pair of \u
// escapes) in ASCII, 6 (a \u escape) otherwise. False on a lone surrogate in
// a quoted string: UTF-8 cannot carry it, and a \u escape of it would be
// text that the parser refuses.
inline char* u_escape_at(char* p, uint32_t unit) noexcept {
  p[0] = '\\';
  p[1] = 'u';
  p[2] = hex_digits[(unit >> 12) & 0xF];
  p[3] = hex_digits[(unit >> 8) & 0xF];
  p[4] = hex_digits[(unit >> 4) & 0xF];
  p[5] = hex_digits[unit & 0xF];
  return p + 6;
}

// Writes through a local cursor: stores through the buffer's own char
// pointer could alias its size, which the compiler would then reload and
// store again for every byte.
// Lanes of a word of code units that hold a value below 0x80 each: whether
// any is `value` (or below 0x20 with `value` 0), each lane's top bit.
template <typename unit>
struct lanes {
  static constexpr uint64_t ones = sizeof(unit) == 1 ? 0x0101010101010101ull : 0x0001000100010001ull;
  static constexpr uint64_t tops = ones * (sizeof(unit) == 1 ? 0x80u : 0x8000u);
  static uint64_t equal(uint64_t w, unsigned value) noexcept {
    const uint64_t v = w ^ (ones * value);
    return (v - ones) & ~v & tops;
  }
  static uint64_t below_space(uint64_t w) noexcept { return (w - ones * 0x20) & ~w & tops; }
};

// Eight bytes, or four code units of two bytes, that are ASCII and need no
// escape: written as they are, a word at a time. False (nothing written) at
// the first word that holds anything else.
template <bool quoted, bool ascii_only, typename unit>
inline bool plain_word(const unit* s, char*& p) noexcept {
  uint64_t w;
  std::memcpy(&w, s, 8);
  constexpr uint64_t high = sizeof(unit) == 1 ? 0x8080808080808080ull : 0xFF80FF80FF80FF80ull;
  if ((w & high) != 0) return false;
  using l = lanes<unit>;
  if (quoted && (l::below_space(w) | l::equal(w, '"') | l::equal(w, '\\')) != 0) return false;
  if (ascii_only && l::equal(w, 0x7F) != 0) return false;
  if constexpr (sizeof(unit) == 1) {
    std::memcpy(p, &w, 8);
    p += 8;
  } else {
    // The low byte of each lane, packed.
    w = (w | (w >> 8)) & 0x0000FFFF0000FFFFull;
    w = (w | (w >> 16)) & 0x00000000FFFFFFFFull;
    const uint32_t packed = static_cast<uint32_t>(w);
    std::memcpy(p, &packed, 4);
    p += 4;
  }
  return true;
}

template <bool quoted, bool ascii_only, typename unit>
bool put_units(const unit* s, size_t n, out_buffer& out) noexcept {
  constexpr size_t per_word = 8 / sizeof(unit);
  char* p = out.end();
  for (size_t i = 0; i < n; i++) {
    if constexpr (!quoted && sizeof(unit) <= 2) {
      // Runs of ASCII between the characters that need work. Only for text
      // turned to UTF-8 whole: JSON strings are mostly short, and their
      // words rarely pass the test.
      while (i + per_word <= n && plain_word<quoted, ascii_only>(s + i, p)) i += per_word;
      if (i == n) break;
    }
    const uint32_t c = s[i];
    if (c < 0x80) {
      if (quoted && escapes.code[c] != 0) {
        const char code = escapes.code[c];
        if (code == 'u') {
          p = u_escape_at(p, c);
        } else {
          *p++ = '\\';
          *p++ = code;
        }
      } else if (ascii_only && c == 0x7F) {
        p = u_escape_at(p, c);
      } else {
        *p++ = static_cast<char>(c);
      }
    } else if (quoted && c >= 0xD800 && c <= 0xDFFF) {
      return false;
    } else if (ascii_only) {
      if (c >= 0x10000) {
        const uint32_t v = c - 0x10000;
        p = u_escape_at(p, 0xD800 | (v >> 10));
        p = u_escape_at(p, 0xDC00 | (v & 0x3FF));
      } else {
        p = u_escape_at(p, c);
      }
    } else if (c < 0x800) {
      p[0] = static_cast<char>(0xC0 | (c >> 6));
      p[1] = static_cast<char>(0x80 | (c & 0x3F));
      p += 2;
    } else if (c < 0x10000) {
      p[0] = static_cast<char>(0xE0 | (c >> 12));
      p[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      p[2] = static_cast<char>(0x80 | (c & 0x3F));
      p += 3;
    } else {
      p[0] = static_cast<char>(0xF0 | (c >> 18));
      p[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      p[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      p[3] = static_cast<char>(0x80 | (c & 0x3F));
      p += 4;
    }
  }
  out.advance(static_cast<size_t>(p - out.end()));
  return true;
}

// ASCII text: copy the runs between bytes that need an escape.
template <bool ascii_only>
void put_ascii_quoted(const char* s, size_t n, out_buffer& out) noexcept {
  size_t run = 0;
  for (size_t i = 0; i < n; i++) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (escapes.code[c] != 0 || (ascii_only && c == 0x7F)) {
      out.put(s + run, i - run);
      const char code = escapes.code[c];
      if (code == 'u' || code == 0) {
        put_u_escape(out, c);
      } else {
        out.put('\\');
        out.put(code);
      }
      run = i + 1;
    }
  }
  out.put(s + run, n - run);
}

// Sets the UnicodeEncodeError that encoding the str to UTF-8 raises.
bool refuse_surrogate(PyObject* str) {
  PyObject* encoded = PyUnicode_AsUTF8String(str);
  if (encoded != nullptr) {
    Py_DECREF(encoded);
    PyErr_SetString(PyExc_UnicodeEncodeError, "surrogates not allowed");
  }
  return false;
}

template <bool quoted, bool ascii_only = false>
bool append_str(PyObject* str, out_buffer& out) {
  const size_t n = static_cast<size_t>(PyUnicode_GET_LENGTH(str));
  if (PyUnicode_IS_ASCII(str)) {
    if (!out.reserve(quoted ? 6 * n + 2 : n)) return false;
    const char* data = static_cast<const char*>(PyUnicode_DATA(str));
    if (quoted) {
      out.put('"');
      put_ascii_quoted<ascii_only>(data, n, out);
      out.put('"');
    } else {
      out.put(data, n);
    }
    return true;
  }
  // At most 6 bytes per code point (a \u escape) in UTF-8; 12 (a pair of
  // escapes) in ASCII.
  if (!out.reserve((ascii_only ? 12 : 6) * n + 2)) return false;
  if (quoted) out.put('"');
  bool ok;
  switch (PyUnicode_KIND(str)) {
    case PyUnicode_1BYTE_KIND:
      ok = put_units<quoted, ascii_only>(PyUnicode_1BYTE_DATA(str), n, out);
      break;
    case PyUnicode_2BYTE_KIND:
      ok = put_units<quoted, ascii_only>(PyUnicode_2BYTE_DATA(str), n, out);
      break;
    default:
      ok = put_units<quoted, ascii_only>(PyUnicode_4BYTE_DATA(str), n, out);
      break;
  }
  if (!ok) return refuse_surrogate(str);
  if (quoted) out.put('"');
  return true;
}

}  // namespace

bool append_utf8(PyObject* str, out_buffer& out) { return append_str<false>(str, out); }
bool append_json_string(PyObject* str, out_buffer& out) { return append_str<true>(str, out); }

// ---- Values ----

namespace {

#define TW_INLINE inline __attribute__((always_inline))

// Nesting deeper than this many containers looks containers up in a hash
// set rather than by a linear search of the open ones.
constexpr size_t linear_open = 32;

// Writes a value. The plain writer is today's compact form and nothing else;
// the other reads dump_options, so that the compact path pays for none of
// them.
template <bool plain>
class writer {
 public:
  writer(out_buffer& out, const dump_options* options)
      : out_(out), o_(options), floor_(stack_floor()) {}

  bool value(PyObject* v) {
    if (PyUnicode_Check(v)) return string(v);
    if (v == Py_None) return literal("null", 4);
    if (v == Py_True) return literal("true", 4);
    if (v == Py_False) return literal("false", 5);
    if (PyLong_Check(v)) return integer(v);
    if (PyFloat_Check(v)) return real(PyFloat_AS_DOUBLE(v));
    if (PyDict_Check(v)) return dict(v);
    if (PyList_Check(v) || PyTuple_Check(v)) return sequence(v);
    if constexpr (!plain) {
      if (o_->default_fn != nullptr) return by_default(v);
    }
    PyErr_Format(PyExc_TypeError, "Object of type %.200s is not JSON serializable",
                 Py_TYPE(v)->tp_name);
    return false;
  }

 private:
  bool string(PyObject* s) {
    if constexpr (!plain) {
      if (o_->ensure_ascii) return append_str<true, true>(s, out_);
    }
    return append_json_string(s, out_);
  }

  bool literal(const char* text, size_t n) {
    if (!out_.reserve(n)) return false;
    out_.put(text, n);
    return true;
  }

  bool integer(PyObject* v) {
    int overflow = 0;
    // `overflow` is nonzero when the int does not fit a signed 64-bit value; only then is the
    // slower text route taken.
    const long long n = PyLong_AsLongLongAndOverflow(v, &overflow);
    if (overflow == 0) {
      if (n == -1 && PyErr_Occurred()) return false;
      // Enough for 19 digits and a sign, the longest case being -9223372036854775808.
      char digits[24];
      char* end = digits + sizeof digits;
      char* p = end;
      // Negated as unsigned, because the smallest long long has no positive counterpart.
      unsigned long long u = n < 0 ? 0ull - static_cast<unsigned long long>(n)
                                   : static_cast<unsigned long long>(n);
      // Fills from the back: -120 stores 0, 2, 1 and then the sign. The test comes last so that
      // zero still yields one digit.
      do {
        *--p = static_cast<char>('0' + u % 10);
        u /= 10;
      } while (u != 0);
      if (n < 0) *--p = '-';
      return literal(p, static_cast<size_t>(end - p));
    }
    // Beyond 64 bits: the int's own decimal text (subclasses such as enums
    // still print as plain integers).
    PyObject* text = PyLong_Type.tp_repr(v);
    if (text == nullptr) return false;
    const bool ok = append_utf8(text, out_);
    Py_DECREF(text);
    return ok;
  }

  bool real(double d) {
    if (d != d || d - d != 0.0) {
      if constexpr (!plain) {
        if (o_->allow_nan) {
          if (d != d) return literal("NaN", 3);
          return d > 0 ? literal("Infinity", 8) : literal("-Infinity", 9);
        }
      }
      PyErr_SetString(PyExc_ValueError, "Out of range float values are not JSON compliant");
      return false;
    }
    // The reserved room past the text may take whole-word stores.
    if (!out_.reserve(32)) return false;
    char* end = tarnwick::internal::to_chars_in_room(out_.end(), d);
    out_.advance(static_cast<size_t>(end - out_.end()));
    return true;
  }

  // Keys: str as they are; int, float, bool and None by their JSON text.
  // 1 when written, 0 when skipped (skipkeys), -1 on error.
  TW_INLINE int key(PyObject* k) {
    if (PyUnicode_Check(k)) return string(k) ? 1 : -1;
    const bool scalar = k == Py_None || k == Py_True || k == Py_False || PyLong_Check(k) ||
                        PyFloat_Check(k);
    if (!scalar) {
      if constexpr (!plain) {
        if (o_->skipkeys) return 0;
      }
      PyErr_Format(PyExc_TypeError, "keys must be str, int, float, bool or None, not %.100s",
                   Py_TYPE(k)->tp_name);
      return -1;
    }
    if (!out_.reserve(1)) return -1;
    out_.put('"');
    bool ok;
    if (k == Py_None) {
      ok = literal("null", 4);
    } else if (k == Py_True) {
      ok = literal("true", 4);
    } else if (k == Py_False) {
      ok = literal("false", 5);
    } else if (PyLong_Check(k)) {
      ok = integer(k);
    } else {
      ok = real(PyFloat_AS_DOUBLE(k));
    }
    if (!ok || !out_.reserve(1)) return -1;
    out_.put('"');
    return 1;
  }

  // Containers being written, to refuse cycles instead of recursing until
  // the stack runs out. Nesting is shallow in practice, so a linear search
  // costs less than hashing; deep nesting hashes what lies below the first
  // levels. The stack itself is checked too: with a raised recursion limit,
  // or on a thread with a small stack, the interpreter's count alone lets
  // the writer run off the end of the stack.
  bool enter(PyObject* container) {
    const size_t n = open_.size();
    PyObject* const* open = open_.data();
    const size_t searched = n < linear_open ? n : linear_open;
    for (size_t i = 0; i < searched; i++) {
      if (open[i] == container) return circular();
    }
    if (n >= linear_open && deep_.count(container) != 0) return circular();
    if (Py_EnterRecursiveCall(" while encoding a JSON object")) return false;
    if (stack_exhausted(floor_)) {
      Py_LeaveRecursiveCall();
      PyErr_SetString(PyExc_RecursionError,
                      "maximum recursion depth exceeded while encoding a JSON object "
                      "(the thread's stack is full)");
      return false;
    }
    if (n >= linear_open) deep_.insert(container);
    open_.push_back(container);
    return true;
  }
  void leave() {
    if (open_.size() > linear_open) deep_.erase(open_.back());
    open_.pop_back();
    Py_LeaveRecursiveCall();
  }
  static bool circular() {
    PyErr_SetString(PyExc_ValueError, "Circular reference detected");
    return false;
  }

  // Before an item of the innermost open container.
  TW_INLINE bool separator(bool first) {
    if constexpr (plain) {
      if (first) return true;
      if (!out_.reserve(1)) return false;
      out_.put(',');
      return true;
    } else {
      if (!first && !put(o_->item_separator)) return false;
      return newline(levels_);
    }
  }
  bool put(const std::string& s) {
    if (!out_.reserve(s.size())) return false;
    out_.put(s.data(), s.size());
    return true;
  }
  // A newline and `depth` indents, when indenting.
  bool newline(size_t depth) {
    if constexpr (!plain) {
      if (!o_->indented) return true;
      const std::string& indent = o_->indent;
      if (!out_.reserve(1 + depth * indent.size())) return false;
      out_.put('\n');
      for (size_t i = 0; i < depth; i++) out_.put(indent.data(), indent.size());
    }
    (void)depth;
    return true;
  }

  TW_INLINE bool close(char bracket, bool empty) {
    if (!empty && !newline(levels_ - 1)) return false;
    if (!out_.reserve(1)) return false;
    out_.put(bracket);
    return true;
  }

  TW_INLINE bool member(PyObject* k, PyObject* v, bool& first) {
    // Borrowed from the dict: held while written, since an allocation can
    // run a collection whose finalizers change the dict.
    Py_INCREF(k);
    Py_INCREF(v);
    bool ok = true;
    if constexpr (!plain) {
      if (o_->skipkeys && !PyUnicode_Check(k) && k != Py_None && k != Py_True &&
          k != Py_False && !PyLong_Check(k) && !PyFloat_Check(k)) {
        Py_DECREF(k);
        Py_DECREF(v);
        return true;
      }
    }
    ok = separator(first);
    first = false;
    ok = ok && key(k) == 1;
    if (ok) {
      if constexpr (plain) {
        ok = out_.reserve(1);
        if (ok) out_.put(':');
      } else {
        ok = put(o_->key_separator);
      }
    }
    ok = ok && value(v);
    Py_DECREF(k);
    Py_DECREF(v);
    return ok;
  }

  // Containers out of line: value() is called for every scalar, and a body
  // with the container loops inlined would save and restore far more
  // registers on each call.
  __attribute__((noinline)) bool dict(PyObject* d) {
    if (!enter(d)) return false;
    if constexpr (!plain) levels_++;
    bool ok = out_.reserve(1);
    if (ok) out_.put('{');
    bool first = true;
    bool by_items = false;
    if constexpr (!plain) by_items = o_->sort_keys || !PyDict_CheckExact(d);
    if (!by_items) {
      Py_ssize_t pos = 0;
      PyObject* k;
      PyObject* v;
      while (ok && PyDict_Next(d, &pos, &k, &v)) ok = member(k, v, first);
    } else if (ok) {
      // A subclass (an ordered dict moved about) keeps its order in items();
      // sorting compares the keys as they are, before any is turned to text.
      PyObject* items = PyMapping_Items(d);
      ok = items != nullptr && (!o_->sort_keys || PyList_Sort(items) == 0);
      for (Py_ssize_t i = 0; ok && i < PyList_GET_SIZE(items); i++) {
        PyObject* item = PyList_GET_ITEM(items, i);
        if (!PyTuple_Check(item) || PyTuple_GET_SIZE(item) != 2) {
          PyErr_SetString(PyExc_ValueError, "items must return 2-tuples");
          ok = false;
          break;
        }
        ok = member(PyTuple_GET_ITEM(item, 0), PyTuple_GET_ITEM(item, 1), first);
      }
      Py_XDECREF(items);
    }
    ok = ok && close('}', first);
    if constexpr (!plain) levels_--;
    leave();
    return ok;
  }

  bool sequence(PyObject* s) {
    if (!enter(s)) return false;
    if constexpr (!plain) levels_++;
    bool ok = out_.reserve(1);
    if (ok) out_.put('[');
    const bool is_list = PyList_Check(s);
    Py_ssize_t i = 0;
    for (; ok && i < (is_list ? PyList_GET_SIZE(s) : PyTuple_GET_SIZE(s)); i++) {
      ok = separator(i == 0);
      if (!ok) break;
      PyObject* item = is_list ? PyList_GET_ITEM(s, i) : PyTuple_GET_ITEM(s, i);
      Py_INCREF(item);
      ok = value(item);
      Py_DECREF(item);
    }
    ok = ok && close(']', i == 0);
    if constexpr (!plain) levels_--;
    leave();
    return ok;
  }

  // An object of another type: whatever `default` makes of it, written in
  // its place. The object counts as open while its replacement is written,
  // so a default that returns its argument again is a cycle, not a loop.
  bool by_default(PyObject* v) {
    if (!enter(v)) return false;
    PyObject* replacement = PyObject_CallOneArg(o_->default_fn, v);
    bool ok = replacement != nullptr && value(replacement);
    Py_XDECREF(replacement);
    leave();
    return ok;
  }

#undef TW_INLINE

  out_buffer& out_;
  const dump_options* o_;
  const char* floor_;
  std::vector<PyObject*> open_;
  std::unordered_set<PyObject*> deep_;
  size_t levels_{0};  // containers open, for the indentation
};

}  // namespace

bool write_json(PyObject* value, out_buffer& out) { return writer<true>(out, nullptr).value(value); }

bool write_json(PyObject* value, out_buffer& out, const dump_options& options) {
  if (options.plain()) return write_json(value, out);
  return writer<false>(out, &options).value(value);
}

}  // namespace tarnwick_py
