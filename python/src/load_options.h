// loads with json's keywords: the object hooks, the number hooks, and the
// constants NaN, Infinity and -Infinity.
#ifndef TARNWICK_PY_LOAD_OPTIONS_H
#define TARNWICK_PY_LOAD_OPTIONS_H

#include <Python.h>

namespace tarnwick_py {

// Borrowed references; null where the keyword was not given (or was None).
struct load_options {
  PyObject* object_hook{nullptr};
  PyObject* object_pairs_hook{nullptr};
  PyObject* parse_float{nullptr};
  PyObject* parse_int{nullptr};
  PyObject* parse_constant{nullptr};
  bool allow_nan{false};

  bool plain() const noexcept {
    return object_hook == nullptr && object_pairs_hook == nullptr && parse_float == nullptr &&
           parse_int == nullptr && parse_constant == nullptr && !allow_nan;
  }
};

// The value of the JSON text `obj` (str or bytes-like) under `options`;
// null with an exception set.
PyObject* loads_with_options(PyObject* obj, const load_options& options);

}  // namespace tarnwick_py

#endif
