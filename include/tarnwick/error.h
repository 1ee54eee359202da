#ifndef TARNWICK_ERROR_H
#define TARNWICK_ERROR_H

#include <cstdint>
#include <exception>
#include <utility>

#include "tarnwick/export.h"

namespace tarnwick {

// The numbering is part of the binary interface (the C functions return these
// values as plain integers): append only, never reorder.
enum error_code : int32_t {
  SUCCESS = 0,
  CAPACITY,
  MEMALLOC,
  TAPE_ERROR,
  DEPTH_ERROR,
  STRING_ERROR,
  T_ATOM_ERROR,
  F_ATOM_ERROR,
  N_ATOM_ERROR,
  NUMBER_ERROR,
  BIGINT_ERROR,
  UTF8_ERROR,
  UNINITIALIZED,
  EMPTY,
  UNESCAPED_CHARS,
  UNCLOSED_STRING,
  UNSUPPORTED_ARCHITECTURE,
  INCORRECT_TYPE,
  NUMBER_OUT_OF_RANGE,
  INDEX_OUT_OF_BOUNDS,
  NO_SUCH_FIELD,
  IO_ERROR,
  INVALID_JSON_POINTER,
  INVALID_URI_FRAGMENT,
  UNEXPECTED_ERROR,
  PARSER_IN_USE,
  OUT_OF_ORDER_ITERATION,
  INSUFFICIENT_PADDING,
  INCOMPLETE_ARRAY_OR_OBJECT,
  SCALAR_DOCUMENT_AS_VALUE,
  OUT_OF_BOUNDS,
  TRAILING_CONTENT,
  OUT_OF_CAPACITY,
  NUM_ERROR_CODES
};

namespace internal {

struct error_code_info {
  error_code code;
  const char* message;
};

// One entry per code, at the position equal to the code.
TARNWICK_API extern const error_code_info error_codes[];

}  // namespace internal

// The message of a code; codes outside the table give the UNEXPECTED_ERROR
// message rather than reading past the table.
TARNWICK_API const char* error_message(error_code error) noexcept;

class TARNWICK_API tarnwick_error : public std::exception {
 public:
  explicit tarnwick_error(error_code error) noexcept : error_(error) {}
  const char* what() const noexcept override;
  error_code error() const noexcept { return error_; }

 private:
  error_code error_;
};

// Value first, then the code; the value means something only on SUCCESS.
// A plain aggregate so that hosts can write `auto [value, error] = ...` or
// read `r.value` and `r.error` directly.
template <typename T>
struct tarnwick_result {
  T value;
  error_code error;

  bool ok() const noexcept { return error == SUCCESS; }
  explicit operator bool() const noexcept { return error == SUCCESS; }
  // Returns the value or throws tarnwick_error holding the code.
  const T& value_or_throw() const& {
    if (error != SUCCESS) throw tarnwick_error(error);
    return value;
  }
};

}  // namespace tarnwick

#endif
