// Columnar reading of newline-delimited JSON: the requested fields of every
// record, straight into column arrays, without a Python object per record.
#ifndef TARNWICK_PY_COLUMNS_H
#define TARNWICK_PY_COLUMNS_H

#include <pybind11/pybind11.h>

#include <cstddef>

namespace tarnwick_py {

// The entry point behind tarnwick.read_columns. `specs` is a list of
// (path, dtype code) pairs, one per column, checked by the Python wrapper
// (see tarnwick/_columns.py for the codes). Returns a list with one
// (values, mask) pair per column; mask is a bool array marking missing
// values, or None for float columns (NaN there).
pybind11::object read_columns(pybind11::object source, pybind11::list specs, bool skip_errors,
                              int jobs, size_t chunk_size);

}  // namespace tarnwick_py

#endif
