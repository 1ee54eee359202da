#ifndef TARNWICK_ERROR_LOCATION_H
#define TARNWICK_ERROR_LOCATION_H

/// \file
/// Line and column of a byte offset, for messages about where an input is
/// wrong.

#include <cstddef>

#include "tarnwick/export.h"

namespace tarnwick {

/// A position in a text: both counted from 1, the column in bytes (not in
/// characters), lines ended by line feeds only.
struct text_location {
  size_t line;    ///< 1 for the first line; each line feed before the offset adds one
  size_t column;  ///< 1 for a line's first byte
};

/// The line and column of byte `offset` of the `len` bytes at `buf`. An
/// offset at or past the end names the position just after the last byte.
/// Reads only the bytes before the offset; `buf` may be null when `len` is
/// 0. Thread-safe; allocates nothing.
TARNWICK_API text_location locate(const char* buf, size_t len, size_t offset) noexcept;

}  // namespace tarnwick

#endif
