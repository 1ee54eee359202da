// What the module's entry points share: a parser per thread, the decode
// error, and reading a text argument.
#ifndef TARNWICK_PY_COMMON_H
#define TARNWICK_PY_COMMON_H

#include <Python.h>

#include <cstddef>
#include <memory>
#include <string>

#include "tarnwick/error.h"
#include "tarnwick/parser.h"
#include "text.h"

namespace tarnwick_py {

// A parser for the calling thread, kept from call to call so that its
// buffers are reused. If the thread's parser is already in use further up
// the stack (an allocation made while building objects can run a finalizer
// that parses again), the lease makes a fresh one instead.
class parser_lease {
 public:
  parser_lease();
  ~parser_lease();
  parser_lease(const parser_lease&) = delete;
  parser_lease& operator=(const parser_lease&) = delete;
  tarnwick::parser& get() noexcept { return *parser_; }

 private:
  tarnwick::parser* parser_;
  std::unique_ptr<tarnwick::parser> own_;
};

// The bytes of a text argument: str (as UTF-8), bytes, bytearray or any
// object with a contiguous buffer. Holds what it needs alive. `is_str` tells
// positions to count code points rather than bytes.
class text_arg {
 public:
  text_arg() = default;
  text_arg(const text_arg&) = delete;
  text_arg& operator=(const text_arg&) = delete;
  ~text_arg();
  // False with TypeError (or MemoryError) set.
  bool load(PyObject* obj);
  const char* data() const noexcept { return data_; }
  size_t size() const noexcept { return size_; }
  bool is_str() const noexcept { return is_str_; }
  PyObject* object() const noexcept { return obj_; }

 private:
  PyObject* obj_{nullptr};
  const char* data_{nullptr};
  size_t size_{0};
  bool is_str_{false};
  bool have_view_{false};
  Py_buffer view_{};
  out_buffer encoded_;
};

// Sets tarnwick.JSONDecodeError for a fault at byte `offset` of `text`
// (`length` bytes): the library's message, the offset as `pos`, and the line
// and column (from 1) it falls on. With `count_chars`, pos and colno count
// code points of the UTF-8 text, as indexes into a str do; otherwise bytes.
// `doc` is the object stored as the error's doc; `filename`, when not null,
// names the file that held the text. Returns null.
PyObject* set_decode_error(tarnwick::error_code error, const char* text, size_t length,
                           size_t offset, PyObject* doc, bool count_chars,
                           size_t line_base = 0, size_t pos_base = 0,
                           PyObject* filename = nullptr);

// Called once at import: fetches the error class from tarnwick._exceptions.
bool init_decode_error();

// Appends one part that a file object's read() returned (bytes, a str as
// UTF-8, or any contiguous buffer) to `carry`. False with the Python error
// set when the part is none of these.
bool append_read_part(PyObject* part, std::string& carry);

// Moves the complete lines at the start of `carry` into `lines`: everything
// up to the last newline, if one came among the bytes from `before` on (a line
// longer than what was read so far keeps the reader reading). False, with
// nothing moved, when no newline came.
bool take_complete_lines(std::string& carry, size_t before, std::string& lines);

}  // namespace tarnwick_py

#endif
