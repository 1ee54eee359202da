#include "columns.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "common.h"
#include "tarnwick/dom.h"
#include "tarnwick/parser.h"
#include "tarnwick/to_json.h"
#include "to_python.h"

namespace tarnwick_py {

namespace {

// The dtypes, as the Python side numbers them.
enum column_kind : int {
  kind_int64 = 0,
  kind_float64 = 1,
  kind_bool = 2,
  kind_str = 3,       // strings only
  kind_json = 4,      // the compact text of any value
  kind_datetime = 5,  // an integer count of the unit since the epoch
  kind_object = 6,    // strings as str, any other value as its Python value
};

const char* kind_name(column_kind k) noexcept {
  switch (k) {
    case kind_int64: return "int64";
    case kind_float64: return "float64";
    case kind_bool: return "bool";
    case kind_str: return "str";
    case kind_json: return "json";
    case kind_datetime: return "datetime64";
    case kind_object: return "object";
  }
  return "?";
}

const char* element_name(tarnwick::dom::element_kind k) noexcept {
  using namespace tarnwick::dom;
  switch (k) {
    case kind_array: return "array";
    case tarnwick::dom::kind_object: return "object";
    case tarnwick::dom::kind_int64: return "integer";
    case kind_uint64: return "integer";
    case kind_double: return "float";
    case kind_string: return "string";
    case tarnwick::dom::kind_bool: return "bool";
    case kind_null: return "null";
    case kind_big_integer: return "big integer";
  }
  return "value";
}

struct column {
  std::string pointer;
  std::vector<std::string> tokens;  // the pointer's reference tokens, unescaped
  column_kind kind;
  std::vector<uint8_t> fixed;    // the fixed-size items, back to back
  std::vector<uint8_t> missing;  // one per row
  std::string text;              // str / json / object: the bytes of every value
  std::vector<size_t> ends;      // where each row's bytes end in text
  std::vector<uint8_t> is_json;  // object: 1 where the bytes are JSON text, not a string

  template <typename T>
  void put(T v) {
    const size_t at = fixed.size();
    fixed.resize(at + sizeof(T));
    std::memcpy(fixed.data() + at, &v, sizeof(T));
  }
};

struct chunk_result {
  size_t rows{0};
  size_t lines{0};  // lines of the chunk, blank and bad ones included
  // The fault that stopped the chunk, if any.
  tarnwick::error_code error{tarnwick::SUCCESS};
  size_t error_line{0};  // line index within the chunk
  size_t error_line_begin{0};
  size_t error_line_length{0};
  size_t error_offset{0};
  int wrong_column{-1};  // for a value of the wrong kind
  tarnwick::dom::element_kind found{tarnwick::dom::kind_null};
  bool out_of_memory{false};
};

// The reference tokens of a JSON Pointer ("/a~1b/0" is "a/b", "0").
std::vector<std::string> pointer_tokens(const std::string& pointer) {
  std::vector<std::string> tokens;
  size_t i = 0;
  while (i < pointer.size()) {
    // pointer[i] is '/'.
    size_t end = pointer.find('/', i + 1);
    if (end == std::string::npos) end = pointer.size();
    std::string token;
    for (size_t j = i + 1; j < end; j++) {
      if (pointer[j] == '~' && j + 1 < end && (pointer[j + 1] == '0' || pointer[j + 1] == '1')) {
        token.push_back(pointer[j + 1] == '0' ? '~' : '/');
        j++;
      } else {
        token.push_back(pointer[j]);
      }
    }
    tokens.push_back(std::move(token));
    i = end;
  }
  return tokens;
}

// The value at the tokens, as the record's Python value would have it: of
// repeated keys the last one (a dict keeps the last value), array steps by
// index. False when there is none.
bool lookup(tarnwick::dom::element v, const std::vector<std::string>& tokens,
            tarnwick::dom::element& out) noexcept {
  using namespace tarnwick::dom;
  for (const std::string& token : tokens) {
    const element_kind k = v.kind();
    if (k == tarnwick::dom::kind_object) {
      bool found = false;
      element last;
      for (const member m : v.as_object().value) {
        if (m.key.size() == token.size() && std::memcmp(m.key.data(), token.data(), token.size()) == 0) {
          last = m.value;
          found = true;
        }
      }
      if (!found) return false;
      v = last;
    } else if (k == kind_array) {
      if (token.empty() || token.size() > 18 || (token.size() > 1 && token[0] == '0')) return false;
      size_t index = 0;
      for (const char c : token) {
        if (c < '0' || c > '9') return false;
        index = index * 10 + static_cast<size_t>(c - '0');
      }
      const auto r = v.at(index);
      if (r.error != tarnwick::SUCCESS) return false;
      v = r.value;
    } else {
      return false;
    }
  }
  out = v;
  return true;
}

bool blank(const char* p, size_t n) noexcept {
  for (size_t i = 0; i < n; i++) {
    if (p[i] != ' ' && p[i] != '\t' && p[i] != '\r') return false;
  }
  return true;
}

// Appends a missing value: NaN for floats, NaT for times, else a
// placeholder under the mask.
void put_missing(column& c) {
  switch (c.kind) {
    case kind_float64: c.put(std::numeric_limits<double>::quiet_NaN()); break;
    case kind_bool: c.put(uint8_t{0}); break;
    case kind_int64: c.put(int64_t{0}); break;
    case kind_datetime: c.put(std::numeric_limits<int64_t>::min()); break;  // NaT
    default:
      c.ends.push_back(c.text.size());
      if (c.kind == kind_object) c.is_json.push_back(0);
      break;
  }
  c.missing.push_back(1);
}

// Appends one row's value; false (nothing appended) for a value of the
// wrong kind.
bool take(column& c, tarnwick::dom::element v, std::string& scratch) {
  using namespace tarnwick::dom;
  const element_kind k = v.kind();
  if (k == kind_null) {
    put_missing(c);
    return true;
  }
  switch (c.kind) {
    case kind_int64:
    case kind_datetime:
      if (k != tarnwick::dom::kind_int64) return false;
      c.put(v.as_int64().value);
      break;
    case kind_float64: {
      if (k != kind_double && k != tarnwick::dom::kind_int64 && k != kind_uint64 &&
          k != kind_big_integer) {
        return false;
      }
      const auto d = v.get<double>();
      if (d.error != tarnwick::SUCCESS) return false;
      c.put(d.value);
      break;
    }
    case kind_bool:
      if (k != tarnwick::dom::kind_bool) return false;
      c.put(static_cast<uint8_t>(v.as_bool().value ? 1 : 0));
      break;
    case kind_str:
      if (k != kind_string) return false;
      c.text.append(v.as_string().value);
      c.ends.push_back(c.text.size());
      break;
    case kind_object:
      if (k == kind_string) {
        c.text.append(v.as_string().value);
        c.is_json.push_back(0);
        c.ends.push_back(c.text.size());
        break;
      }
      c.is_json.push_back(1);
      [[fallthrough]];
    case kind_json:
      scratch.clear();
      tarnwick::to_json(v, scratch);
      c.text.append(scratch);
      c.ends.push_back(c.text.size());
      break;
  }
  c.missing.push_back(0);
  return true;
}

void read_chunk(const char* input, size_t n, std::vector<column>& columns, bool skip,
                tarnwick::parser& p, chunk_result& out) noexcept {
  try {
    // Room for every line's row up front: growing the columns line by line
    // costs copies and fresh pages.
    size_t lines = 1;
    for (const char* q = input; (q = static_cast<const char*>(std::memchr(q, '\n', n - (q - input)))) != nullptr; q++) {
      lines++;
    }
    for (column& c : columns) {
      c.missing.reserve(lines);
      if (c.kind == kind_str || c.kind == kind_json || c.kind == kind_object) {
        c.ends.reserve(lines);
        if (c.kind == kind_object) c.is_json.reserve(lines);
      } else {
        c.fixed.reserve(lines * 8);
      }
    }
    std::string scratch;
    size_t pos = 0;
    size_t index = 0;
    while (pos < n) {
      const void* nl = std::memchr(input + pos, '\n', n - pos);
      const size_t end = nl ? static_cast<size_t>(static_cast<const char*>(nl) - input) : n;
      const size_t length = end - pos;
      if (!blank(input + pos, length)) {
        const auto result = p.parse(input + pos, length);
        if (result.error != tarnwick::SUCCESS) {
          if (!skip) {
            out.error = result.error;
            out.error_line = index;
            out.error_line_begin = pos;
            out.error_line_length = length;
            out.error_offset = p.error_offset();
            return;
          }
        } else {
          for (size_t i = 0; i < columns.size(); i++) {
            column& c = columns[i];
            tarnwick::dom::element v;
            if (!lookup(result.value, c.tokens, v)) {
              // A record without the field (or without its parent).
              put_missing(c);
              continue;
            }
            if (!take(c, v, scratch)) {
              if (!skip) {
                out.wrong_column = static_cast<int>(i);
                out.found = v.kind();
                out.error_line = index;
                return;
              }
              put_missing(c);
            }
          }
          out.rows++;
        }
      }
      index++;
      pos = end + 1;
    }
    out.lines = index;
  } catch (const std::bad_alloc&) {
    out.out_of_memory = true;
  }
}

PyObject* text_list(const column& c, size_t rows, key_cache& keys) {
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(rows));
  if (list == nullptr) return nullptr;
  size_t begin = 0;
  for (size_t r = 0; r < rows; r++) {
    const size_t end = c.ends[r];
    PyObject* item;
    if (c.missing[r]) {
      Py_INCREF(Py_None);
      item = Py_None;
    } else if (c.kind == kind_object && c.is_json[r]) {
      // A value other than a string: its Python value, from its own text.
      parser_lease lease;
      const auto parsed = lease.get().parse(c.text.data() + begin, end - begin);
      item = parsed.error == tarnwick::SUCCESS ? to_python(parsed.value, keys) : nullptr;
      if (parsed.error != tarnwick::SUCCESS) PyErr_SetString(PyExc_SystemError, "unreadable value");
    } else if (end - begin <= 16) {
      // Columns repeat the same few values (levels, names, codes).
      item = keys.get(c.text.data() + begin, end - begin);
    } else {
      item = str_from_utf8(c.text.data() + begin, end - begin);
    }
    if (item == nullptr) {
      Py_DECREF(list);
      return nullptr;
    }
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(r), item);
    begin = end;
  }
  return list;
}

}  // namespace

PyObject* read_column_chunk(PyObject* data, PyObject* names, PyObject* pointers, PyObject* kinds,
                            bool skip_errors, Py_ssize_t line_base, PyObject* filename) {
  if (!PyList_Check(names) || !PyList_Check(pointers) || !PyList_Check(kinds) ||
      PyList_GET_SIZE(pointers) != PyList_GET_SIZE(kinds) ||
      PyList_GET_SIZE(names) != PyList_GET_SIZE(kinds)) {
    PyErr_SetString(PyExc_TypeError, "names, pointers and kinds must be lists of one length");
    return nullptr;
  }
  std::vector<column> columns(static_cast<size_t>(PyList_GET_SIZE(pointers)));
  for (size_t i = 0; i < columns.size(); i++) {
    Py_ssize_t n;
    const char* ptr = PyUnicode_AsUTF8AndSize(PyList_GET_ITEM(pointers, i), &n);
    if (ptr == nullptr) return nullptr;
    columns[i].pointer.assign(ptr, static_cast<size_t>(n));
    columns[i].tokens = pointer_tokens(columns[i].pointer);
    const long k = PyLong_AsLong(PyList_GET_ITEM(kinds, i));
    if (k == -1 && PyErr_Occurred()) return nullptr;
    if (k < kind_int64 || k > kind_object) {
      PyErr_SetString(PyExc_ValueError, "unknown column kind");
      return nullptr;
    }
    columns[i].kind = static_cast<column_kind>(k);
  }
  text_arg text;
  if (!text.load(data)) return nullptr;
  chunk_result result;
  {
    parser_lease lease;
    Py_BEGIN_ALLOW_THREADS
    read_chunk(text.data(), text.size(), columns, skip_errors, lease.get(), result);
    Py_END_ALLOW_THREADS
  }
  if (result.out_of_memory) return PyErr_NoMemory();
  const size_t line_number = static_cast<size_t>(line_base) + result.error_line + 1;
  if (result.error != tarnwick::SUCCESS) {
    const char* line = text.data() + result.error_line_begin;
    PyObject* doc = PyBytes_FromStringAndSize(line, static_cast<Py_ssize_t>(result.error_line_length));
    if (doc == nullptr) return nullptr;
    set_decode_error(result.error, line, result.error_line_length, result.error_offset, doc, false,
                     static_cast<size_t>(line_base) + result.error_line, 0, filename);
    Py_DECREF(doc);
    return nullptr;
  }
  if (result.wrong_column >= 0) {
    const column& c = columns[static_cast<size_t>(result.wrong_column)];
    PyObject* prefix = filename != Py_None ? PyUnicode_FromFormat("%S: ", filename)
                                           : PyUnicode_FromString("");
    if (prefix == nullptr) return nullptr;
    PyErr_Format(PyExc_ValueError, "%Uline %zu: column %R: the value at '%s' is %s %s, not %s",
                 prefix, line_number, PyList_GET_ITEM(names, result.wrong_column), c.pointer.c_str(),
                 result.found == tarnwick::dom::kind_array || result.found == tarnwick::dom::kind_int64 ? "an" : "a",
                 element_name(result.found), kind_name(c.kind));
    Py_DECREF(prefix);
    return nullptr;
  }
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(columns.size()));
  if (list == nullptr) return nullptr;
  key_cache keys;
  for (size_t i = 0; i < columns.size(); i++) {
    const column& c = columns[i];
    PyObject* values;
    if (c.kind == kind_str || c.kind == kind_json || c.kind == kind_object) {
      values = text_list(c, result.rows, keys);
    } else {
      values = PyBytes_FromStringAndSize(reinterpret_cast<const char*>(c.fixed.data()),
                                         static_cast<Py_ssize_t>(c.fixed.size()));
    }
    PyObject* mask = values ? PyBytes_FromStringAndSize(reinterpret_cast<const char*>(c.missing.data()),
                                                        static_cast<Py_ssize_t>(c.missing.size()))
                            : nullptr;
    PyObject* pair = mask ? PyTuple_Pack(2, values, mask) : nullptr;
    Py_XDECREF(values);
    Py_XDECREF(mask);
    if (pair == nullptr) {
      Py_DECREF(list);
      return nullptr;
    }
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), pair);
  }
  PyObject* out = Py_BuildValue("(nnN)", static_cast<Py_ssize_t>(result.rows),
                                static_cast<Py_ssize_t>(result.lines), list);
  return out;
}

}  // namespace tarnwick_py
