#ifndef TARNWICK_ERROR_H
#define TARNWICK_ERROR_H

#include <cstdint>
#include <exception>
#include <utility>

#include "tarnwick/export.h"

/// \file
/// Error codes, their messages, the exception that carries one, and the
/// value-or-error result of every fallible operation.

namespace tarnwick {

/// The result of every fallible operation: SUCCESS (0) or the failure.
///
/// The numbering is part of the binary interface (the C functions return these
/// values as plain integers): append only, never reorder.
enum error_code : int32_t {
  SUCCESS = 0,                ///< no error
  CAPACITY,                   ///< the input is larger than the parser accepts
  MEMALLOC,                   ///< memory could not be had
  TAPE_ERROR,                 ///< the document's structure is wrong (commas, brackets, keys, trailing content)
  DEPTH_ERROR,                ///< containers nest deeper than the parser accepts
  STRING_ERROR,               ///< a bad escape in a string
  T_ATOM_ERROR,               ///< a value starting with 't' is not true
  F_ATOM_ERROR,               ///< a value starting with 'f' is not false
  N_ATOM_ERROR,               ///< a value starting with 'n' is not null
  NUMBER_ERROR,               ///< a malformed number, or one beyond the double range
  BIGINT_ERROR,               ///< an integer beyond 64 bits, with big integers not kept
  UTF8_ERROR,                 ///< the input is not valid UTF-8
  UNINITIALIZED,              ///< nothing was done yet
  EMPTY,                      ///< the input holds no JSON value
  UNESCAPED_CHARS,            ///< a control character inside a string
  UNCLOSED_STRING,            ///< a string is never closed
  UNSUPPORTED_ARCHITECTURE,   ///< no kernel (or not the one asked for) runs on this processor
  INCORRECT_TYPE,             ///< the element is not of the requested type
  NUMBER_OUT_OF_RANGE,        ///< the number does not fit the requested type
  INDEX_OUT_OF_BOUNDS,        ///< an array index past the end
  NO_SUCH_FIELD,              ///< an object has no field of that name
  IO_ERROR,                   ///< a file could not be read
  INVALID_JSON_POINTER,       ///< a malformed JSON Pointer
  INVALID_URI_FRAGMENT,       ///< a malformed percent escape in a URI fragment pointer
  UNEXPECTED_ERROR,           ///< an internal fault
  PARSER_IN_USE,              ///< the parser is still busy with a document
  OUT_OF_ORDER_ITERATION,     ///< values read out of document order
  INSUFFICIENT_PADDING,       ///< the input lacks the read-ahead padding
  INCOMPLETE_ARRAY_OR_OBJECT, ///< the input ended inside a container
  SCALAR_DOCUMENT_AS_VALUE,   ///< a scalar document read as a container
  OUT_OF_BOUNDS,              ///< a position outside the document
  TRAILING_CONTENT,           ///< content after the document
  OUT_OF_CAPACITY,            ///< the capacity was exceeded
  NUM_ERROR_CODES             ///< the number of codes; not a code
};

namespace internal {

/// One entry of the error table.
struct error_code_info {
  error_code code;      ///< equal to the entry's position
  const char* message;  ///< the code's name, ": ", and what it means
};

/// One entry per code, at the position equal to the code. Constant; any
/// thread may read it.
TARNWICK_API extern const error_code_info error_codes[];

}  // namespace internal

/// The message of a code, a static text ("NO_SUCH_FIELD: The JSON field
/// ..."); codes outside the table give the UNEXPECTED_ERROR message rather
/// than reading past the table.
TARNWICK_API const char* error_message(error_code error) noexcept;

/// The exception that carries an error_code, thrown by value_or_throw() and
/// by the formatter entry points given a failed result.
class TARNWICK_API tarnwick_error : public std::exception {
 public:
  /// Holds `error` and nothing else.
  explicit tarnwick_error(error_code error) noexcept : error_(error) {}
  /// The code's message from the error table (the table's own pointer).
  const char* what() const noexcept override;
  /// The code thrown.
  error_code error() const noexcept { return error_; }

 private:
  error_code error_;
};

/// A value or the error that prevented it: the value first, then the code;
/// the value means something only on SUCCESS. A plain aggregate so that
/// hosts can write `auto [value, error] = ...` or read `r.value` and
/// `r.error` directly. The library's own failed results hold a
/// default-made value. tarnwick_result<dom::element> (in dom.h) adds
/// accessors that chain.
template <typename T>
struct tarnwick_result {
  T value;           ///< the value; meaningful only on SUCCESS
  error_code error;  ///< SUCCESS, or what went wrong

  /// Whether the result holds a value.
  bool ok() const noexcept { return error == SUCCESS; }
  /// Whether the result holds a value.
  explicit operator bool() const noexcept { return error == SUCCESS; }
  /// The value, or throws tarnwick_error holding the code. On a result that
  /// is an lvalue, a reference into the result.
  const T& value_or_throw() const& {
    if (error != SUCCESS) throw tarnwick_error(error);
    return value;
  }
  /// The value, or throws tarnwick_error holding the code. On a temporary
  /// result the value is moved out, so that it outlives the result (a
  /// reference into a temporary would dangle at the end of the expression,
  /// as in `for (auto e : f().value_or_throw())`).
  T value_or_throw() && {
    if (error != SUCCESS) throw tarnwick_error(error);
    return std::move(value);
  }
};

}  // namespace tarnwick

#endif
