// Columns of newline-delimited records: the requested fields of every
// record, read in C++ into arrays, so that Python sees only the columns.
#ifndef TARNWICK_PY_COLUMNS_H
#define TARNWICK_PY_COLUMNS_H

#include <Python.h>

namespace tarnwick_py {

// The columns of the records of one buffer of whole lines.
//   data: bytes-like; names: list of the columns' names (for errors); pointers: list of str (JSON Pointers); kinds: list of
//   int (see column_kind in columns.cpp); skip_errors: leave out bad lines
//   and read values of the wrong kind as missing; line_base: lines of the
//   input before this buffer; filename: None or the file's name.
// Returns (rows, lines, [(values, mask), ...]) (lines: of the buffer, blank
// and bad ones included): values a bytes object of the
// column's fixed-size items (int64, double, bool as one byte, datetime as
// int64) or a list of str (str, json, object kinds; None where missing),
// mask a bytes object of one byte per row, 1 where the value is missing.
PyObject* read_column_chunk(PyObject* data, PyObject* names, PyObject* pointers, PyObject* kinds,
                            bool skip_errors, Py_ssize_t line_base, PyObject* filename);

}  // namespace tarnwick_py

#endif
