// Python objects from a parsed document.
#ifndef TARNWICK_PY_TO_PYTHON_H
#define TARNWICK_PY_TO_PYTHON_H

#include <Python.h>

#include <cstddef>
#include <cstdint>

#include "tarnwick/dom.h"

namespace tarnwick_py {

// Short keys seen before, as str objects, so that the objects of a document
// (or of a file of records) share one key object per name: no allocation and
// no hashing for a repeated key, and dict lookups that match by identity.
// A fixed table; a colliding key replaces the one it meets. Needs the
// interpreter lock whenever it is used, cleared or destroyed while it holds
// keys.
class key_cache {
 public:
  key_cache() noexcept;
  ~key_cache();
  key_cache(const key_cache&) = delete;
  key_cache& operator=(const key_cache&) = delete;

  // A new reference to the key's str, or null with an exception set.
  PyObject* get(const char* p, size_t n);
  // Drops every key held; cheap when few slots were filled.
  void clear() noexcept;

 private:
  static constexpr size_t slots = 1024;
  static constexpr size_t longest = 48;
  struct entry {
    PyObject* str;
    uint64_t hash;
  };
  entry table_[slots];
  uint16_t used_[slots];
  size_t used_count_{0};
};

// The Python value of an element: dict, list, str, int (big integers kept as
// text become ints of any size), float, bool or None. Null with an exception
// set on failure (out of memory, or an integer longer than the interpreter
// converts). With `share_short_strings`, short string values go through the
// key cache as well: the records of a log repeat the same few levels, names
// and codes line after line.
PyObject* to_python(tarnwick::dom::element value, key_cache& keys, bool share_short_strings = false);

// Holds off the cyclic garbage collector while a large result is built: the
// new containers would otherwise trigger collection after collection, each
// walking every object built so far, and none of them can be garbage yet.
// Build and restore happen under the interpreter lock, so no other thread
// sees the collector off.
class collector_pause {
 public:
  explicit collector_pause(bool large) : paused_(large && PyGC_Disable() == 1) {}
  ~collector_pause() {
    if (paused_) PyGC_Enable();
  }
  collector_pause(const collector_pause&) = delete;
  collector_pause& operator=(const collector_pause&) = delete;

 private:
  bool paused_;
};

}  // namespace tarnwick_py

#endif
