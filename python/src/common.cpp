/*
 * Gives the extension's readers a parser, a stack limit, the bytes of a Python argument and a way
 * to raise decode errors. A lease lends out the parser kept for the current thread, and the stack
 * limit is likewise worked out once per thread. Text arguments are reduced to a pointer and a
 * length, borrowed from the Python object where possible. For file input, one function appends
 * each part read to a carry string and another cuts the whole lines off it. Failures leave a
 * Python exception set and come back as false or null.
 */
#include "common.h"

#include <pthread.h>

#include <algorithm>
#include <cstring>

#include "tarnwick/error_location.h"
#include "stack.h"
#include "to_json.h"

namespace tarnwick_py {

// ---- Parsers ----

namespace {

struct thread_parser {
  std::unique_ptr<tarnwick::parser> parser;
  bool in_use{false};
};

thread_local thread_parser this_thread;

std::unique_ptr<tarnwick::parser> make_parser() {
  auto p = std::make_unique<tarnwick::parser>();
  // Integers of any size are exact in Python: keep the digits of those
  // beyond 64 bits.
  p->set_keep_big_integers(true);
  return p;
}

}  // namespace

parser_lease::parser_lease() {
  if (!this_thread.in_use) {
    // The parser is made before the flag is set: if making it throws, the destructor won't run,
    // and a flag already set would stay set for the life of the thread.
    if (!this_thread.parser) this_thread.parser = make_parser();
    this_thread.in_use = true;
    parser_ = this_thread.parser.get();
  } else {
    // A lease taken while another is alive on this thread gets a parser of its own, so the outer
    // one's parser is left alone.
    own_ = make_parser();
    parser_ = own_.get();
  }
}

parser_lease::~parser_lease() {
  // The flag belongs to the thread running this destructor, so a lease must end on the thread that
  // took it.
  if (!own_) this_thread.in_use = false;
}

// ---- The stack ----

namespace {

const char* find_stack_floor() noexcept {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return nullptr;
  void* low = nullptr;
  size_t size = 0;
  const int rc = pthread_attr_getstack(&attr, &low, &size);
  pthread_attr_destroy(&attr);
  if (rc != 0 || low == nullptr || size == 0) return nullptr;
  // A quarter of a small stack, at most 256 KiB of a large one.
  const size_t reserve = std::min<size_t>(size / 4, size_t{256} << 10);
  // The stack grows down towards low. With 512 KiB the floor lies 128 KiB above it, with 8 MiB it
  // lies 256 KiB above.
  return static_cast<const char*>(low) + reserve;
}

}  // namespace

const char* stack_floor() noexcept {
  // A null result is kept too, so a failed lookup is not retried on this thread.
  thread_local const char* floor = find_stack_floor();
  return floor;
}

// ---- Text arguments ----

text_arg::~text_arg() {
  if (have_view_) PyBuffer_Release(&view_);
}

bool text_arg::load(PyObject* obj) {
  obj_ = obj;
  if (PyUnicode_Check(obj)) {
    is_str_ = true;
    if (PyUnicode_IS_ASCII(obj)) {
      data_ = static_cast<const char*>(PyUnicode_DATA(obj));
      size_ = static_cast<size_t>(PyUnicode_GET_LENGTH(obj));
      return true;
    }
    // Encoded here rather than through the str's cached UTF-8 form, which
    // would stay attached to the str for its whole life.
    if (!append_utf8(obj, encoded_)) return false;
    data_ = encoded_.data();
    size_ = encoded_.size();
    return true;
  }
  if (PyBytes_Check(obj)) {
    data_ = PyBytes_AS_STRING(obj);
    size_ = static_cast<size_t>(PyBytes_GET_SIZE(obj));
    return true;
  }
  if (PyObject_CheckBuffer(obj)) {
    if (PyObject_GetBuffer(obj, &view_, PyBUF_C_CONTIGUOUS) != 0) {
      // A strided view has no text to read: a wrong type of argument, as
      // for any other object that is not text.
      if (!PyErr_ExceptionMatches(PyExc_BufferError)) return false;
      PyErr_Clear();
      PyErr_Format(PyExc_TypeError,
                   "the JSON object must be str, bytes or a contiguous buffer, not a "
                   "non-contiguous %.100s",
                   Py_TYPE(obj)->tp_name);
      return false;
    }
    // Set only once the view is held, since the destructor releases it on this flag.
    have_view_ = true;
    data_ = static_cast<const char*>(view_.buf);
    size_ = static_cast<size_t>(view_.len);
    return true;
  }
  PyErr_Format(PyExc_TypeError, "the JSON object must be str, bytes or bytearray, not %.100s",
               Py_TYPE(obj)->tp_name);
  return false;
}

// ---- Decode errors ----

namespace {

PyObject* decode_error_class = nullptr;

size_t count_code_points(const char* p, size_t n) noexcept {
  size_t count = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so the two bytes C3 A9 count
  // as one.
  for (size_t i = 0; i < n; i++) count += (static_cast<unsigned char>(p[i]) & 0xC0) != 0x80;
  return count;
}

}  // namespace

// Must succeed before set_decode_error is called, which calls the class stored here.
bool init_decode_error() {
  PyObject* module = PyImport_ImportModule("tarnwick._exceptions");
  if (module == nullptr) return false;
  decode_error_class = PyObject_GetAttrString(module, "JSONDecodeError");
  Py_DECREF(module);
  return decode_error_class != nullptr;
}

PyObject* set_decode_error(tarnwick::error_code error, const char* text, size_t length,
                           size_t offset, PyObject* doc, bool count_chars, size_t line_base,
                           size_t pos_base, PyObject* filename) {
  if (offset > length) offset = length;
  const tarnwick::text_location where = tarnwick::locate(text, length, offset);
  const size_t line = where.line;
  size_t pos = offset;
  size_t column = where.column;
  if (count_chars) {
    // The column is a 1-based byte count: offset 7 at column 3 puts the line start at 5.
    const size_t line_start = offset - (where.column - 1);
    pos = count_code_points(text, offset);
    column = count_code_points(text + line_start, offset - line_start) + 1;
  }
  PyObject* args = Py_BuildValue("(sOn)", tarnwick::error_message(error), doc ? doc : Py_None,
                                 static_cast<Py_ssize_t>(pos + pos_base));
  if (args == nullptr) return nullptr;
  PyObject* kwargs = Py_BuildValue("{s:n,s:n,s:O}", "lineno",
                                   static_cast<Py_ssize_t>(line + line_base), "colno",
                                   static_cast<Py_ssize_t>(column), "filename",
                                   filename ? filename : Py_None);
  if (kwargs == nullptr) {
    Py_DECREF(args);
    return nullptr;
  }
  PyObject* exc = PyObject_Call(decode_error_class, args, kwargs);
  Py_DECREF(args);
  Py_DECREF(kwargs);
  if (exc == nullptr) return nullptr;
  PyErr_SetObject(decode_error_class, exc);
  Py_DECREF(exc);
  return nullptr;
}

bool append_read_part(PyObject* part, std::string& carry) {
  if (PyBytes_Check(part)) {
    carry.append(PyBytes_AS_STRING(part), static_cast<size_t>(PyBytes_GET_SIZE(part)));
    return true;
  }
  if (PyUnicode_Check(part)) {
    out_buffer utf8;
    if (!append_utf8(part, utf8)) return false;
    carry.append(utf8.data(), utf8.size());
    return true;
  }
  text_arg text;
  if (!text.load(part)) return false;
  carry.append(text.data(), text.size());
  return true;
}

// The first `before` bytes must hold no newline, as only the newer ones are searched, backwards.
// With "ab" carried and "c\nd" added, lines gets "abc\n" and carry keeps "d".
bool take_complete_lines(std::string& carry, size_t before, std::string& lines) {
  const char* start = carry.data();
  const char* p = start + carry.size();
  while (p > start + before && p[-1] != '\n') p--;
  if (p == start + before) return false;
  const size_t cut = static_cast<size_t>(p - start);
  lines.assign(carry, 0, cut);
  carry.erase(0, cut);
  return true;
}

}  // namespace tarnwick_py
