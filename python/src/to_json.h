// Compact JSON text from Python objects.
#ifndef TARNWICK_PY_TO_JSON_H
#define TARNWICK_PY_TO_JSON_H

#include <Python.h>

#include <string>

#include "text.h"

namespace tarnwick_py {

// The keywords of dumps beyond the compact default, with json's meaning.
struct dump_options {
  bool indented{false};
  std::string indent;              // one level's indentation, when indented
  std::string item_separator{","};
  std::string key_separator{":"};
  bool sort_keys{false};
  bool ensure_ascii{false};
  bool allow_nan{false};
  bool skipkeys{false};
  PyObject* default_fn{nullptr};   // borrowed; null for none

  // The compact default: written by the plain writer.
  bool plain() const noexcept {
    return !indented && item_separator == "," && key_separator == ":" && !sort_keys &&
           !ensure_ascii && !allow_nan && !skipkeys && default_fn == nullptr;
  }
};

// Appends the compact JSON text of `value` (dict, list, tuple, str, int,
// float, bool, None, and their subclasses) to `out`. False with an exception
// set: TypeError for anything else or for a key that is not a str, int,
// float, bool or None; ValueError for NaN, the infinities and circular
// references; UnicodeEncodeError for a lone surrogate; RecursionError for
// nesting deeper than the recursion limit or the thread's stack allows.
bool write_json(PyObject* value, out_buffer& out);

// The same with the options of dumps.
bool write_json(PyObject* value, out_buffer& out, const dump_options& options);

}  // namespace tarnwick_py

#endif
