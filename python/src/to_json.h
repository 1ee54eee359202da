// Compact JSON text from Python objects.
#ifndef TARNWICK_PY_TO_JSON_H
#define TARNWICK_PY_TO_JSON_H

#include <Python.h>

#include "text.h"

namespace tarnwick_py {

// Appends the compact JSON text of `value` (dict, list, tuple, str, int,
// float, bool, None, and their subclasses) to `out`. False with an exception
// set: TypeError for anything else or for a key that is not a str, int,
// float, bool or None; ValueError for NaN, the infinities and circular
// references.
bool write_json(PyObject* value, out_buffer& out);

}  // namespace tarnwick_py

#endif
