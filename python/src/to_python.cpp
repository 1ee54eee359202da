#include "to_python.h"

#include <cstring>

#include "stack.h"
#include "text.h"

namespace tarnwick_py {

// ---- UTF-8 to str ----

namespace {

// Decodes valid UTF-8 into `count` code units of the str's kind.
template <typename unit>
void decode_into(const unsigned char* p, size_t n, unit* out) noexcept {
  size_t i = 0;
  while (i < n) {
    const unsigned char b = p[i];
    if (b < 0x80) {
      *out++ = b;
      i += 1;
    } else if (b < 0xE0) {
      *out++ = static_cast<unit>(((b & 0x1Fu) << 6) | (p[i + 1] & 0x3Fu));
      i += 2;
    } else if (b < 0xF0) {
      *out++ = static_cast<unit>(((b & 0x0Fu) << 12) | ((p[i + 1] & 0x3Fu) << 6) |
                                 (p[i + 2] & 0x3Fu));
      i += 3;
    } else {
      *out++ = static_cast<unit>(((b & 0x07u) << 18) | ((p[i + 1] & 0x3Fu) << 12) |
                                 ((p[i + 2] & 0x3Fu) << 6) | (p[i + 3] & 0x3Fu));
      i += 4;
    }
  }
}

}  // namespace

PyObject* str_from_utf8(const char* text, size_t n) {
  if (all_ascii(text, n)) {
    PyObject* s = PyUnicode_New(static_cast<Py_ssize_t>(n), 127);
    if (s != nullptr && n != 0) std::memcpy(PyUnicode_DATA(s), text, n);
    return s;
  }
  // A compact str must use the narrowest kind that holds its largest code
  // point (equality compares kinds first), and the lead bytes tell exactly
  // which one that is: C2/C3 lead 0x80..0xFF, C4..DF and E0..EF lead
  // 0x100..0xFFFF, F0.. lead the planes above.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  // Eight bytes at a time: bit 7 of a byte of (w << k) is bit 7 - k of that
  // byte, so masks of bit 7 test each byte's top bits at once.
  constexpr uint64_t high = 0x8080808080808080ull;
  size_t continuation = 0;
  uint64_t wide = 0;  // a byte >= 0xC4: a code point above 0xFF
  uint64_t four = 0;  // a byte >= 0xF0: a code point above 0xFFFF
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    // One per continuation byte, summed across the word by a multiply.
    const uint64_t ones = (w & ~(w << 1) & high) >> 7;
    continuation += static_cast<size_t>((ones * 0x0101010101010101ull) >> 56);
    const uint64_t lead = w & (w << 1) & high;  // bytes >= 0xC0
    wide |= lead & ((w << 2) | (w << 3) | (w << 4) | (w << 5));
    four |= lead & (w << 2) & (w << 3);
  }
  unsigned char top = 0;
  for (; i < n; i++) {
    const unsigned char b = p[i];
    continuation += (b & 0xC0) == 0x80;
    if (b > top) top = b;
  }
  const size_t count = n - continuation;
  Py_UCS4 maxchar = (four != 0 || top >= 0xF0)   ? 0x10FFFF
                    : (wide != 0 || top >= 0xC4) ? 0xFFFF
                                                 : 0xFF;
  PyObject* s = PyUnicode_New(static_cast<Py_ssize_t>(count), maxchar);
  if (s == nullptr) return nullptr;
  switch (PyUnicode_KIND(s)) {
    case PyUnicode_1BYTE_KIND:
      decode_into(p, n, PyUnicode_1BYTE_DATA(s));
      break;
    case PyUnicode_2BYTE_KIND:
      decode_into(p, n, PyUnicode_2BYTE_DATA(s));
      break;
    default:
      decode_into(p, n, PyUnicode_4BYTE_DATA(s));
      break;
  }
  return s;
}

// ---- The key cache ----

namespace {

// Reads only the key's own bytes, with fixed-size loads: a copy of a
// variable length into a word stalls the load that follows it.
uint64_t key_hash(const char* p, size_t n) noexcept {
  uint64_t a = 0, b = 0;
  if (n >= 8) {
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + n - 8, 8);
  } else if (n >= 4) {
    uint32_t lo, hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + n - 4, 4);
    a = lo | (static_cast<uint64_t>(hi) << 32);
  } else if (n != 0) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    a = u[0] | (static_cast<uint64_t>(u[n / 2]) << 8) | (static_cast<uint64_t>(u[n - 1]) << 16);
  }
  uint64_t h = (a ^ (n * 0x9E3779B97F4A7C15ull)) * 0xBF58476D1CE4E5B9ull;
  h ^= (b + (h >> 31)) * 0x94D049BB133111EBull;
  return h ^ (h >> 29);
}

}  // namespace

key_cache::key_cache() noexcept { std::memset(table_, 0, sizeof table_); }

key_cache::~key_cache() { clear(); }

void key_cache::clear() noexcept {
  for (size_t i = 0; i < used_count_; i++) {
    entry& e = table_[used_[i]];
    Py_CLEAR(e.str);
  }
  used_count_ = 0;
}

PyObject* key_cache::get(const char* p, size_t n) {
  if (n > longest) return str_from_utf8(p, n);
  // An ASCII str's data is its UTF-8 text, so a kept ASCII key matches by
  // its own bytes; other keys by the UTF-8 form kept inside the str.
  const uint64_t h = key_hash(p, n);
  entry& e = table_[h & (slots - 1)];
  if (e.str != nullptr && e.hash == h) {
    if (PyUnicode_IS_ASCII(e.str)) {
      if (static_cast<size_t>(PyUnicode_GET_LENGTH(e.str)) == n &&
          std::memcmp(PyUnicode_DATA(e.str), p, n) == 0) {
        Py_INCREF(e.str);
        return e.str;
      }
    } else {
      Py_ssize_t size;
      const char* utf8 = PyUnicode_AsUTF8AndSize(e.str, &size);
      if (utf8 != nullptr && static_cast<size_t>(size) == n && std::memcmp(utf8, p, n) == 0) {
        Py_INCREF(e.str);
        return e.str;
      }
      if (utf8 == nullptr) PyErr_Clear();
    }
  }
  PyObject* s = str_from_utf8(p, n);
  if (s == nullptr) return nullptr;
  if (!PyUnicode_IS_ASCII(s) && PyUnicode_AsUTF8AndSize(s, nullptr) == nullptr) {
    // Not kept: a key without its UTF-8 form could not be matched.
    PyErr_Clear();
    return s;
  }
  if (e.str == nullptr) {
    used_[used_count_++] = static_cast<uint16_t>(&e - table_);
  } else {
    Py_DECREF(e.str);
  }
  Py_INCREF(s);
  e.str = s;
  e.hash = h;
  return s;
}

// ---- Elements to objects ----

namespace {

PyObject* new_dict(size_t size) {
#if PY_VERSION_HEX < 0x030D0000
  return _PyDict_NewPresized(static_cast<Py_ssize_t>(size));
#else
  (void)size;
  return PyDict_New();
#endif
}

PyObject* big_integer(std::string_view digits) {
  // String records end in a 0 byte, so the text is already terminated.
  return PyLong_FromString(digits.data(), nullptr, 10);
}

PyObject* stack_full() {
  PyErr_SetString(PyExc_RecursionError,
                  "maximum recursion depth exceeded while decoding a JSON document "
                  "(the thread's stack is full)");
  return nullptr;
}

// `checked` tests the stack at every container: for a thread whose stack
// could not hold the deepest nesting the parser accepts. Other threads build
// without the test.
template <bool share_values, bool checked>
PyObject* build(tarnwick::dom::element value, key_cache& keys, const char* floor) {
  using namespace tarnwick::dom;
  switch (value.kind()) {
    case kind_object: {
      if (checked && stack_exhausted(floor)) return stack_full();
      const object o = value.as_object().value;
      PyObject* dict = new_dict(o.stored_count());
      if (dict == nullptr) return nullptr;
      for (const member m : o) {
        PyObject* key = keys.get(m.key.data(), m.key.size());
        if (key == nullptr) {
          Py_DECREF(dict);
          return nullptr;
        }
        PyObject* v = build<share_values, checked>(m.value, keys, floor);
        if (v == nullptr) {
          Py_DECREF(key);
          Py_DECREF(dict);
          return nullptr;
        }
        // A repeated key replaces the earlier value and keeps its place.
        const int rc = PyDict_SetItem(dict, key, v);
        Py_DECREF(key);
        Py_DECREF(v);
        if (rc != 0) {
          Py_DECREF(dict);
          return nullptr;
        }
      }
      return dict;
    }
    case kind_array: {
      if (checked && stack_exhausted(floor)) return stack_full();
      const array a = value.as_array().value;
      const size_t n = a.size();
      PyObject* list = PyList_New(static_cast<Py_ssize_t>(n));
      if (list == nullptr) return nullptr;
      Py_ssize_t i = 0;
      for (const element child : a) {
        PyObject* v = build<share_values, checked>(child, keys, floor);
        if (v == nullptr) {
          Py_DECREF(list);  // unfilled items are null, which the list skips
          return nullptr;
        }
        PyList_SET_ITEM(list, i++, v);
      }
      return list;
    }
    case kind_string: {
      const std::string_view s = value.as_string().value;
      if (share_values && s.size() <= 16) return keys.get(s.data(), s.size());
      return str_from_utf8(s.data(), s.size());
    }
    case kind_int64:
      return PyLong_FromLongLong(value.as_int64().value);
    case kind_uint64:
      return PyLong_FromUnsignedLongLong(value.as_uint64().value);
    case kind_double:
      return PyFloat_FromDouble(value.as_double().value);
    case kind_bool:
      if (value.as_bool().value) Py_RETURN_TRUE;
      Py_RETURN_FALSE;
    case kind_null:
      Py_RETURN_NONE;
    case kind_big_integer:
      return big_integer(value.as_big_integer().value);
  }
  PyErr_SetString(PyExc_SystemError, "unknown element kind in a parsed document");
  return nullptr;
}

}  // namespace

PyObject* to_python(tarnwick::dom::element value, key_cache& keys, bool share_short_strings) {
  const char* floor = stack_floor();
  // Room for the deepest document at a generous bound per level; builds
  // under a sanitizer, whose frames are larger, always test.
  constexpr size_t frame_bound = 512;
  constexpr size_t deepest = 1024;
  bool checked = floor != nullptr &&
                 static_cast<size_t>(static_cast<const char*>(__builtin_frame_address(0)) - floor) <
                     frame_bound * deepest;
#if defined(__SANITIZE_ADDRESS__)
  checked = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  checked = true;
#endif
#endif
  if (checked) {
    return share_short_strings ? build<true, true>(value, keys, floor)
                               : build<false, true>(value, keys, floor);
  }
  return share_short_strings ? build<true, false>(value, keys, floor)
                             : build<false, false>(value, keys, floor);
}

}  // namespace tarnwick_py
