/*
 * Turns a Python value into compact JSON text appended to an `out_buffer`. `write_json` starts a
 * `writer`, which picks a form by the value's type and calls itself for the contents of dicts,
 * lists and tuples. Strings take one shared path, with or without JSON quoting. Buffer writes are
 * unchecked, so room has to be reserved before bytes are put. A failure sets a Python exception
 * and returns false through every level, leaving the partial text in the buffer.
 */
#include "to_json.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "tarnwick/to_chars.h"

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

// Room: at most 6 bytes per code point (a \u escape), 4 for UTF-8.
template <bool quoted, typename unit>
void put_units(const unit* s, size_t n, out_buffer& out) noexcept {
  size_t i = 0;
  while (i < n) {
    const uint32_t c = s[i];
    if (c < 0x80) {
      // With `quoted` false no escape is ever applied, and the byte goes out as it is.
      if (quoted && escapes.code[c] != 0) {
        const char code = escapes.code[c];
        if (code == 'u') {
          put_u_escape(out, c);
        } else {
          out.put('\\');
          out.put(code);
        }
      } else {
        out.put(static_cast<char>(c));
      }
    } else if (c < 0x800) {
      // Two bytes: U+00E9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
      out.put(static_cast<char>(0xC0 | (c >> 6)));
      out.put(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      // Surrogates are escaped only inside JSON strings; the unquoted form lets them fall through
      // to three bytes.
      if (quoted && c >= 0xD800 && c <= 0xDFFF) {
        put_u_escape(out, c);
      } else {
        // Three bytes: U+20AC gives 0xE2, 0x82, 0xAC.
        out.put(static_cast<char>(0xE0 | (c >> 12)));
        out.put(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.put(static_cast<char>(0x80 | (c & 0x3F)));
      }
    } else {
      // Four bytes: U+1F600 gives 0xF0, 0x9F, 0x98, 0x80.
      out.put(static_cast<char>(0xF0 | (c >> 18)));
      out.put(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.put(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.put(static_cast<char>(0x80 | (c & 0x3F)));
    }
    i++;
  }
}

// ASCII text: copy the runs between bytes that need an escape.
void put_ascii_quoted(const char* s, size_t n, out_buffer& out) noexcept {
  // Start of the bytes not yet copied. For a"b the quote at index 1 flushes a, writes the escape
  // and moves `run` to 2; the final put then copies b.
  size_t run = 0;
  for (size_t i = 0; i < n; i++) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (escapes.code[c] != 0) {
      out.put(s + run, i - run);
      const char code = escapes.code[c];
      if (code == 'u') {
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

template <bool quoted>
bool append_str(PyObject* str, out_buffer& out) {
  // Counts code points, not bytes, so the bounds below are multiples of it.
  const size_t n = static_cast<size_t>(PyUnicode_GET_LENGTH(str));
  if (PyUnicode_IS_ASCII(str)) {
    // Reserves once for the worst case, every character a six-byte escape plus two quotes: 10
    // characters ask for 62 bytes. Unquoted ASCII is copied byte for byte.
    if (!out.reserve(quoted ? 6 * n + 2 : n)) return false;
    const char* data = static_cast<const char*>(PyUnicode_DATA(str));
    if (quoted) {
      out.put('"');
      put_ascii_quoted(data, n, out);
      out.put('"');
    } else {
      out.put(data, n);
    }
    return true;
  }
  if (!out.reserve(6 * n + 2)) return false;
  if (quoted) out.put('"');
  // The kind gives the width of the stored units, and each width has its own instance of the loop.
  switch (PyUnicode_KIND(str)) {
    case PyUnicode_1BYTE_KIND:
      put_units<quoted>(PyUnicode_1BYTE_DATA(str), n, out);
      break;
    case PyUnicode_2BYTE_KIND:
      put_units<quoted>(PyUnicode_2BYTE_DATA(str), n, out);
      break;
    default:
      put_units<quoted>(PyUnicode_4BYTE_DATA(str), n, out);
      break;
  }
  if (quoted) out.put('"');
  return true;
}

}  // namespace

bool append_utf8(PyObject* str, out_buffer& out) { return append_str<false>(str, out); }
bool append_json_string(PyObject* str, out_buffer& out) { return append_str<true>(str, out); }

// ---- Values ----

namespace {

// Serves one call: `out_` is borrowed and must outlive it, and `open_` holds the containers on the
// path from the root to the current value.
class writer {
 public:
  explicit writer(out_buffer& out) : out_(out) {}

  bool value(PyObject* v) {
    if (PyUnicode_Check(v)) return append_json_string(v, out_);
    if (v == Py_None) return literal("null", 4);
    // The bools are matched by identity ahead of the int test, which they would also pass, coming
    // out as 1 and 0.
    if (v == Py_True) return literal("true", 4);
    if (v == Py_False) return literal("false", 5);
    if (PyLong_Check(v)) return integer(v);
    if (PyFloat_Check(v)) return real(PyFloat_AS_DOUBLE(v));
    if (PyDict_Check(v)) return dict(v);
    if (PyList_Check(v) || PyTuple_Check(v)) return sequence(v);
    PyErr_Format(PyExc_TypeError, "Object of type %.200s is not JSON serializable",
                 Py_TYPE(v)->tp_name);
    return false;
  }

 private:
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
    // NaN differs from itself, and infinity minus infinity is NaN, so the second test catches both
    // infinities; a finite value gives 0.
    if (d != d || d - d != 0.0) {
      PyErr_SetString(PyExc_ValueError, "Out of range float values are not JSON compliant");
      return false;
    }
    if (!out_.reserve(32)) return false;
    char* end = tarnwick::internal::to_chars(out_.end(), out_.end() + 32, d);
    // The digits were written straight into the reserved space, so the size has to be moved past
    // them by hand.
    out_.advance(static_cast<size_t>(end - out_.end()));
    return true;
  }

  // Keys: str as they are; int, float, bool and None by their JSON text.
  bool key(PyObject* k) {
    // A str brings its own quotes; the other kinds are wrapped by hand, so the int 1 becomes "1".
    if (PyUnicode_Check(k)) return append_json_string(k, out_);
    if (!out_.reserve(1)) return false;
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
    } else if (PyFloat_Check(k)) {
      ok = real(PyFloat_AS_DOUBLE(k));
    } else {
      PyErr_Format(PyExc_TypeError, "keys must be str, int, float, bool or None, not %.100s",
                   Py_TYPE(k)->tp_name);
      return false;
    }
    if (!ok || !out_.reserve(1)) return false;
    out_.put('"');
    return true;
  }

  // Containers being written, to refuse cycles instead of recursing until
  // the stack runs out. Nesting is shallow in practice, so a linear search
  // costs less than hashing.
  bool enter(PyObject* container) {
    // Compares identity with containers still open, so one list appearing twice side by side is
    // fine while a list inside itself is refused.
    for (PyObject* open : open_) {
      if (open == container) {
        PyErr_SetString(PyExc_ValueError, "Circular reference detected");
        return false;
      }
    }
    // Raises RecursionError at the interpreter's limit. On either failure nothing has been pushed,
    // so the caller must not call `leave`.
    if (Py_EnterRecursiveCall(" while encoding a JSON object")) return false;
    open_.push_back(container);
    return true;
  }
  void leave() {
    open_.pop_back();
    Py_LeaveRecursiveCall();
  }

  bool dict(PyObject* d) {
    if (!enter(d)) return false;
    // From here on failures only clear `ok`, without an early return, so that `leave` always
    // balances `enter`.
    bool ok = out_.reserve(1);
    if (ok) out_.put('{');
    Py_ssize_t pos = 0;
    PyObject* k;
    PyObject* v;
    bool first = true;
    while (ok && PyDict_Next(d, &pos, &k, &v)) {
      // Borrowed from the dict: held while written, since an allocation
      // can run a collection whose finalizers change the dict.
      Py_INCREF(k);
      Py_INCREF(v);
      if (!first) {
        ok = out_.reserve(1);
        if (ok) out_.put(',');
      }
      first = false;
      ok = ok && key(k) && out_.reserve(1);
      if (ok) {
        out_.put(':');
        ok = value(v);
      }
      Py_DECREF(k);
      Py_DECREF(v);
    }
    if (ok) ok = out_.reserve(1);
    if (ok) out_.put('}');
    leave();
    return ok;
  }

  bool sequence(PyObject* s) {
    if (!enter(s)) return false;
    bool ok = out_.reserve(1);
    if (ok) out_.put('[');
    const bool is_list = PyList_Check(s);
    // The size is read again on every pass, since code run while an item is written could shorten
    // the list.
    for (Py_ssize_t i = 0; ok && i < (is_list ? PyList_GET_SIZE(s) : PyTuple_GET_SIZE(s)); i++) {
      if (i != 0) {
        ok = out_.reserve(1);
        if (!ok) break;
        out_.put(',');
      }
      PyObject* item = is_list ? PyList_GET_ITEM(s, i) : PyTuple_GET_ITEM(s, i);
      // Keeps the item alive even if the list drops it in the meantime.
      Py_INCREF(item);
      ok = value(item);
      Py_DECREF(item);
    }
    if (ok) ok = out_.reserve(1);
    if (ok) out_.put(']');
    leave();
    return ok;
  }

  out_buffer& out_;
  std::vector<PyObject*> open_;
};

}  // namespace

// On false, `out` may hold an unfinished text that the caller has to discard.
bool write_json(PyObject* value, out_buffer& out) { return writer(out).value(value); }

}  // namespace tarnwick_py
