// The extension module tarnwick._tarnwick; the package's __init__ re-exports
// it. Hot paths use the C API directly; pybind11 does the module plumbing.

#include <Python.h>
#include <pybind11/pybind11.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "columns.h"
#include "common.h"
#include "lines.h"
#include "tarnwick/fractured_json.h"
#include "tarnwick/implementation.h"
#include "tarnwick/parser.h"
#include "load_options.h"
#include "to_json.h"
#include "to_python.h"

namespace py = pybind11;
using namespace tarnwick_py;

namespace {

// Takes over a new reference, so it must never be given a borrowed one. Null means that a C API
// call failed with its exception set; error_already_set carries that exception through the C++
// frames and pybind11 raises it again in Python.
py::object steal(PyObject* o) {
  if (o == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(o);
}

// Keys of one loads call; kept per thread so that a call pays nothing for
// the table, and emptied when the call ends.
key_cache& thread_keys() {
  // Built on a thread's first call and then reused. Since the table outlives the call, loads_text
  // has to clear it through clear_on_exit.
  thread_local key_cache keys;
  return keys;
}

// Empties the table from a destructor, so that it happens on every way out of loads_text,
// including a conversion that fails halfway.
struct clear_on_exit {
  key_cache& keys;
  ~clear_on_exit() { keys.clear(); }
};

// The path for loads without effective keywords: take the text, parse it with the GIL released,
// then build the Python objects with the GIL held. Gives a new reference, or null with an
// exception set.
PyObject* loads_text(PyObject* obj) {
  text_arg text;
  if (!text.load(obj)) return nullptr;
  // Held until the function returns, because the error offset and the parsed value are still read
  // after the parse itself is over.
  parser_lease lease;
  tarnwick::parser& p = lease.get();
  // Declared ahead of the macro, which opens a block that closes at Py_END_ALLOW_THREADS; a
  // variable declared inside would be gone by the time the error is checked.
  tarnwick::tarnwick_result<tarnwick::dom::element> result;
  // Other Python threads run during the parse, so nothing up to the matching macro may touch a
  // Python object, and no return may leave in between, or the thread would go on without the GIL.
  Py_BEGIN_ALLOW_THREADS
  result = p.parse(text.data(), text.size());
  Py_END_ALLOW_THREADS
  if (result.error != tarnwick::SUCCESS) {
    return set_decode_error(result.error, text.data(), text.size(), p.error_offset(), obj,
                            text.is_str());
  }
  key_cache& keys = thread_keys();
  clear_on_exit clear{keys};
  // The condition holds from 65536 bytes of text upwards; a text of 65535 bytes passes false.
  // Declared after `clear`, so it is destroyed before the keys are emptied.
  collector_pause pause(text.size() >= (size_t{1} << 16));
  return to_python(result.value, keys);
}

// ---- Keyword arguments of loads and dumps ----

// The one positional argument of f(x, *, keywords...), which may also be
// given by its keyword `name`; the keywords are matched by `each` (name,
// value), which returns false with an exception set. Called through
// METH_FASTCALL, so a call without keywords parses nothing.
template <typename each_keyword>
PyObject* one_argument(const char* function, const char* name, PyObject* const* args,
                       Py_ssize_t nargs, PyObject* kwnames, each_keyword each) {
  // In the fastcall layout `nargs` counts the positional values alone; the keyword values follow
  // them in `args`, and `kwnames` holds their names in the same order, or is null without
  // keywords.
  PyObject* arg = nargs >= 1 ? args[0] : nullptr;
  if (nargs > 1) {
    PyErr_Format(PyExc_TypeError, "%s() takes 1 positional argument but %zd were given", function,
                 nargs);
    return nullptr;
  }
  const Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
  for (Py_ssize_t i = 0; i < nkw; i++) {
    PyObject* key = PyTuple_GET_ITEM(kwnames, i);
    // For loads(text, parse_int=f), nargs is 1 and i is 0, so f is args[1].
    PyObject* value = args[nargs + i];
    const char* k = PyUnicode_AsUTF8(key);
    if (k == nullptr) return nullptr;
    if (std::strcmp(k, name) == 0) {
      // Reached by a call such as loads(text, s=other), where the argument came by position and by
      // name.
      if (arg != nullptr) {
        PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%s'", function, name);
        return nullptr;
      }
      arg = value;
      continue;
    }
    // Three outcomes: positive when the keyword was taken, 0 when its name is unknown, negative
    // when its value was refused and an exception is already set. Only the 0 case still needs an
    // error raised here.
    const int matched = each(k, value);
    if (matched < 0) return nullptr;
    if (matched == 0) {
      PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%s'", function, k);
      return nullptr;
    }
  }
  // Checked after the keywords, since one of them may have supplied the argument. A call with both
  // an unknown keyword and no argument therefore reports the keyword.
  if (arg == nullptr) {
    PyErr_Format(PyExc_TypeError, "%s() missing required argument '%s'", function, name);
    return nullptr;
  }
  // A borrowed reference, kept alive by the caller's argument array for the length of the call.
  return arg;
}

// A keyword's value read as json reads it: None for no hook, truth for a flag.
PyObject* hook_or_null(PyObject* v) { return v == Py_None ? nullptr : v; }

// Returns 1 for a false flag too: the result tells one_argument that the keyword was matched, and
// 0 would be reported as an unexpected keyword. The truth test can run Python code and fail, in
// which case `out` keeps its value.
int flag(PyObject* v, bool& out) {
  const int t = PyObject_IsTrue(v);
  if (t < 0) return -1;
  out = t != 0;
  return 1;
}

PyObject* py_loads(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  if (nargs == 1 && kwnames == nullptr) return loads_text(args[0]);
  load_options o;
  PyObject* s = one_argument("loads", "s", args, nargs, kwnames, [&](const char* k, PyObject* v) {
    // The comma expression stores the hook and then yields 1, the "matched" result.
    if (std::strcmp(k, "object_hook") == 0) return (o.object_hook = hook_or_null(v)), 1;
    if (std::strcmp(k, "object_pairs_hook") == 0) return (o.object_pairs_hook = hook_or_null(v)), 1;
    if (std::strcmp(k, "parse_float") == 0) return (o.parse_float = hook_or_null(v)), 1;
    if (std::strcmp(k, "parse_int") == 0) return (o.parse_int = hook_or_null(v)), 1;
    if (std::strcmp(k, "parse_constant") == 0) return (o.parse_constant = hook_or_null(v)), 1;
    if (std::strcmp(k, "allow_nan") == 0) return flag(v, o.allow_nan);
    return 0;
  });
  if (s == nullptr) return nullptr;
  // Keywords that only restate the defaults, as in loads(s, object_hook=None, allow_nan=False),
  // leave the options plain and take the same path as a call without them.
  if (o.plain()) return loads_text(s);
  return loads_with_options(s, o);
}

// Copies the text into `out`, so the option does not depend on the str afterwards. A str with a
// lone surrogate has no UTF-8 form and fails here; the explicit length keeps any embedded null
// character.
int text_option(PyObject* v, const char* what, std::string& out) {
  if (!PyUnicode_Check(v)) {
    PyErr_Format(PyExc_TypeError, "dumps(): %s must be a str, not %.100s", what,
                 Py_TYPE(v)->tp_name);
    return -1;
  }
  Py_ssize_t n;
  const char* p = PyUnicode_AsUTF8AndSize(v, &n);
  if (p == nullptr) return -1;
  out.assign(p, static_cast<size_t>(n));
  return 1;
}

// None counts as not given: `given` stays false and the separators are left alone. Any accepted
// value turns on line breaks, even one that indents by nothing.
int indent_option(PyObject* v, dump_options& o, bool& given) {
  if (v == Py_None) return 1;
  given = true;
  o.indented = true;
  if (PyLong_Check(v)) {
    // As json: a count of spaces, none for zero or less.
    const long n = PyLong_AsLong(v);
    // -1 is both a legal indent and the error marker, so the pending exception decides. Without
    // one, indent=-1 gives an empty indent but still one item per line. True is an int as well and
    // indents by one space.
    if (n == -1 && PyErr_Occurred()) return -1;
    o.indent.assign(n > 0 ? static_cast<size_t>(n) : 0, ' ');
    return 1;
  }
  if (PyUnicode_Check(v)) return text_option(v, "indent", o.indent);
  PyErr_Format(PyExc_TypeError, "dumps(): indent must be None, an int or a str, not %.100s",
               Py_TYPE(v)->tp_name);
  return -1;
}

int separators_option(PyObject* v, dump_options& o, bool& given) {
  if (v == Py_None) return 1;
  given = true;
  // Gives a list or tuple with a reference to release, and its items are borrowed from it. Any
  // iterable of two strs will do: the str ",:" splits into "," and ":".
  PyObject* seq = PySequence_Fast(v, "dumps(): separators must be an (item, key) pair");
  if (seq == nullptr) return -1;
  // Starts as failure, so that every branch reaches the one release of `seq` below.
  int rc = -1;
  if (PySequence_Fast_GET_SIZE(seq) != 2) {
    PyErr_SetString(PyExc_ValueError, "dumps(): separators must be an (item, key) pair");
  } else if (text_option(PySequence_Fast_GET_ITEM(seq, 0), "separators[0]", o.item_separator) > 0 &&
             text_option(PySequence_Fast_GET_ITEM(seq, 1), "separators[1]", o.key_separator) > 0) {
    rc = 1;
  }
  Py_DECREF(seq);
  return rc;
}

// Reads dumps' keywords into `o`; the object to write, or null.
PyObject* dumps_arguments(const char* function, PyObject* const* args, Py_ssize_t nargs,
                          PyObject* kwnames, dump_options& o) {
  // Keywords arrive in any order, so whether the separators follow from the indent can be settled
  // only after all have been read; these two flags remember what was seen.
  bool indent_given = false, separators_given = false;
  PyObject* obj = one_argument(function, "obj", args, nargs, kwnames, [&](const char* k, PyObject* v) {
    if (std::strcmp(k, "indent") == 0) return indent_option(v, o, indent_given);
    if (std::strcmp(k, "separators") == 0) return separators_option(v, o, separators_given);
    if (std::strcmp(k, "sort_keys") == 0) return flag(v, o.sort_keys);
    if (std::strcmp(k, "ensure_ascii") == 0) return flag(v, o.ensure_ascii);
    if (std::strcmp(k, "allow_nan") == 0) return flag(v, o.allow_nan);
    if (std::strcmp(k, "skipkeys") == 0) return flag(v, o.skipkeys);
    if (std::strcmp(k, "default") == 0) return (o.default_fn = hook_or_null(v)), 1;
    return 0;
  });
  // With an indent and no separators, json's item separator loses its
  // trailing space and its key separator keeps one.
  if (obj != nullptr && indent_given && !separators_given) {
    // The line break written after each item takes the place of the space: with indent=2 the list
    // [1, 2] has a line ending in "1," and not in "1, ".
    o.item_separator = ",";
    o.key_separator = ": ";
  }
  return obj;
}

// Writes the whole text as UTF-8 into a buffer and turns it into a str at the end, so a value that
// fails halfway yields an exception and no partial text.
PyObject* py_dumps(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  dump_options o;
  PyObject* obj = nargs == 1 && kwnames == nullptr ? args[0]
                                                   : dumps_arguments("dumps", args, nargs, kwnames, o);
  if (obj == nullptr) return nullptr;
  out_buffer out;
  if (!write_json(obj, out, o)) return nullptr;
  return str_from_utf8(out.data(), out.size());
}

// Both functions take more parameters than a PyCFunction, hence the casts through a neutral
// function pointer type; the flags tell the interpreter the real signature and must agree with it.
// The part of each docstring before "--" becomes the signature that help() shows. The array must
// live as long as the module, and the null entry ends it.
PyMethodDef fast_methods[] = {
    {"loads", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(py_loads)),
     METH_FASTCALL | METH_KEYWORDS,
     "loads(s, *, object_hook=None, object_pairs_hook=None, parse_float=None, parse_int=None, "
     "parse_constant=None, allow_nan=False)\n--\n\n"
     "Parses a JSON text (str, bytes, bytearray or memoryview) into Python objects; the "
     "keywords as json's."},
    {"dumps", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(py_dumps)),
     METH_FASTCALL | METH_KEYWORDS,
     "dumps(obj, *, indent=None, sort_keys=False, separators=None, ensure_ascii=False, "
     "allow_nan=False, default=None, skipkeys=False)\n--\n\n"
     "The JSON text of a Python value, as a str: compact by default; the keywords as json's."},
    {nullptr, nullptr, 0, nullptr}};

// Decides how format reads its argument: these types are taken as JSON text, anything else as a
// value to be written first. So the str "[1,2]" is formatted as an array, not as a JSON string.
bool is_text(PyObject* o) {
  return PyUnicode_Check(o) || PyBytes_Check(o) || PyByteArray_Check(o) || PyMemoryView_Check(o);
}

// ---- format ----

uint64_t option_count(py::handle v, const char* name) {
  // bool is a subclass of int and has to be excluded by name, or indent_width=True would pass as
  // 1.
  if (!PyLong_Check(v.ptr()) || PyBool_Check(v.ptr())) {
    throw py::type_error(std::string("format(): ") + name + " must be an int");
  }
  // The largest unsigned value doubles as the error marker, so the pending exception tells a
  // failed conversion from a real count.
  const unsigned long long n = PyLong_AsUnsignedLongLong(v.ptr());
  if (n == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
    // Drops the conversion's OverflowError, so that the ValueError naming the option is the only
    // exception raised.
    PyErr_Clear();
    throw py::value_error(std::string("format(): ") + name + " must be a non-negative int");
  }
  return n;
}

// Stricter than flag(): 1, 0 and None are refused rather than read for their truth.
bool option_flag(py::handle v, const char* name) {
  if (!PyBool_Check(v.ptr())) throw py::type_error(std::string("format(): ") + name + " must be a bool");
  return v.ptr() == Py_True;
}

// Starts from the library's defaults and overwrites just the options named in the call; the first
// unknown name or unfit value throws.
tarnwick::fractured_json_options format_options(const py::kwargs& kwargs) {
  tarnwick::fractured_json_options o;
  for (auto item : kwargs) {
    const std::string name = py::str(item.first);
    const py::handle v = item.second;
    const char* n = name.c_str();
    if (name == "line_length_limit") {
      o.line_length_limit = option_count(v, n);
    } else if (name == "inline_length_limit") {
      o.inline_length_limit = option_count(v, n);
    } else if (name == "inline_depth_limit") {
      o.inline_depth_limit = option_count(v, n);
    } else if (name == "compact_element_depth_limit") {
      o.compact_element_depth_limit = option_count(v, n);
    } else if (name == "indent_width") {
      o.indent_width = option_count(v, n);
    } else if (name == "use_tables") {
      o.use_tables = option_flag(v, n);
    } else if (name == "table_min_rows") {
      o.table_min_rows = option_count(v, n);
    } else if (name == "table_key_similarity") {
      // Takes ints as well as floats, so 1 is read as 1.0. As -1.0 is also the error marker, the
      // pending exception is checked next to it.
      const double d = PyFloat_AsDouble(v.ptr());
      if (d == -1.0 && PyErr_Occurred()) throw py::error_already_set();
      o.table_key_similarity = d;
    } else if (name == "use_compact_arrays") {
      o.use_compact_arrays = option_flag(v, n);
    } else if (name == "compact_items_per_row") {
      o.compact_items_per_row = option_count(v, n);
    } else if (name == "pad_brackets") {
      o.pad_brackets = option_flag(v, n);
    } else if (name == "space_after_colon") {
      o.space_after_colon = option_flag(v, n);
    } else if (name == "space_after_comma") {
      o.space_after_comma = option_flag(v, n);
    } else {
      throw py::type_error("format() got an unexpected keyword argument '" + name + "'");
    }
  }
  return o;
}

py::object format(py::handle value, const py::kwargs& kwargs) {
  // Read first, so a misspelled option is reported before the value is looked at or written.
  const tarnwick::fractured_json_options options = format_options(kwargs);
  text_arg text;
  // `data` will point into either this buffer or `text`, so both are declared at function level to
  // outlast the parse and the error report.
  out_buffer written;
  const char* data;
  size_t size;
  bool is_str = true;
  if (is_text(value.ptr())) {
    if (!text.load(value.ptr())) throw py::error_already_set();
    data = text.data();
    size = text.size();
    is_str = text.is_str();
  } else {
    // A Python value is first written as compact JSON and then parsed like any text, so both kinds
    // of input share the code below. What the compact writer refuses, such as a NaN, raises here.
    if (!write_json(value.ptr(), written)) throw py::error_already_set();
    data = written.data();
    size = written.size();
  }
  parser_lease lease;
  tarnwick::parser& p = lease.get();
  tarnwick::tarnwick_result<tarnwick::dom::element> result;
  std::string formatted;
  // Set while the GIL is released and acted on after the block, when it is held again.
  bool no_memory = false;
  {
    // Its destructor takes the GIL back at the end of the block; until then only C++ data may be
    // used.
    py::gil_scoped_release unlocked;
    result = p.parse(data, size);
    if (result.error == tarnwick::SUCCESS) {
      try {
        formatted = tarnwick::fractured_json(result.value, options);
      } catch (const std::bad_alloc&) {
        no_memory = true;
      }
    }
  }
  // pybind11 turns this into a MemoryError.
  if (no_memory) throw std::bad_alloc();
  if (result.error != tarnwick::SUCCESS) {
    // The offset comes from the parser that failed, so the lease must still be held here.
    set_decode_error(result.error, data, size, p.error_offset(), value.ptr(), is_str);
    throw py::error_already_set();
  }
  return steal(str_from_utf8(formatted.data(), formatted.size()));
}

// ---- minify and validate ----

py::object minify(py::handle value, bool validate) {
  text_arg text;
  if (!text.load(value.ptr())) throw py::error_already_set();
  // Minifying only removes bytes, so the text's own size bounds the output. Allocated up front,
  // while the GIL is still held.
  std::unique_ptr<char[]> out(new char[text.size() + 1]);
  size_t length = 0;
  tarnwick::error_code error = tarnwick::SUCCESS;
  size_t offset = text.size();
  {
    // Minifying alone notices only a string left open; the parse first
    // refuses anything else that is not JSON, so the output is JSON too.
    std::unique_ptr<parser_lease> lease;
    // A parser is leased only when there is something to parse. It is declared before `unlocked`
    // and so destroyed after it, which means the lease is both taken and given back with the GIL
    // held.
    if (validate) lease = std::make_unique<parser_lease>();
    py::gil_scoped_release unlocked;
    if (validate) {
      error = lease->get().parse(text.data(), text.size()).error;
      // Copied out now, because the lease ends with this block while the error is reported after
      // it.
      offset = lease->get().error_offset();
    }
    if (error == tarnwick::SUCCESS) {
      error = tarnwick::minify(text.data(), text.size(), out.get(), length);
      offset = text.size();
    }
  }
  if (error != tarnwick::SUCCESS) {
    set_decode_error(error, text.data(), text.size(), offset, value.ptr(), text.is_str());
    throw py::error_already_set();
  }
  // The result follows the input: str for str, bytes for every bytes-like type.
  if (text.is_str()) return steal(str_from_utf8(out.get(), length));
  return steal(PyBytes_FromStringAndSize(out.get(), static_cast<Py_ssize_t>(length)));
}

// Runs the same parse as loads but keeps only its error code, so no Python objects are built for
// the content.
void validate(py::handle value) {
  text_arg text;
  if (!text.load(value.ptr())) throw py::error_already_set();
  parser_lease lease;
  tarnwick::parser& p = lease.get();
  tarnwick::error_code error;
  {
    py::gil_scoped_release unlocked;
    error = p.parse(text.data(), text.size()).error;
  }
  if (error != tarnwick::SUCCESS) {
    set_decode_error(error, text.data(), text.size(), p.error_offset(), value.ptr(),
                     text.is_str());
    throw py::error_already_set();
  }
}

// Turns the Python-level name into the flag that the line and column readers take. The match is
// exact, so "Skip" raises ValueError.
bool skip_errors(const std::string& errors) {
  if (errors == "strict") return false;
  if (errors == "skip") return true;
  throw py::value_error("errors must be 'strict' or 'skip', not '" + errors + "'");
}

}  // namespace

PYBIND11_MODULE(_tarnwick, m) {
  m.doc() = "JSON parsing, writing and formatting with the tarnwick library";
  // Comes before any function is added: if the decode error cannot be set up, the import fails
  // instead of offering functions that report through it.
  if (!init_decode_error()) throw py::error_already_set();
  m.attr("__version__") = TARNWICK_PY_VERSION;

  // loads and dumps take METH_FASTCALL directly: a call without keywords
  // costs what it cost before they had any.
  if (PyModule_AddFunctions(m.ptr(), fast_methods) != 0) throw py::error_already_set();
  m.def("format", &format, py::arg("value"),
        "Indented, human-oriented JSON text of a JSON text or a Python value.");
  // `validate` can be passed by name only, so minify(text, False) is a TypeError.
  m.def("minify", &minify, py::arg("text"), py::kw_only(), py::arg("validate") = true,
        "The text without whitespace outside strings (str in, str out; bytes-like in, bytes out); "
        "invalid JSON raises JSONDecodeError unless validate=False.");
  m.def("validate", &validate, py::arg("text"),
        "Returns None for valid JSON; raises JSONDecodeError otherwise.");
  m.def(
      "_load_lines",
      [](py::handle data, const std::string& errors) {
        // skip_errors runs before load_lines is entered, so a bad `errors` value raises before any
        // line is read.
        return steal(load_lines(data.ptr(), skip_errors(errors)));
      },
      py::arg("data"), py::arg("errors") = "strict");
  // No argument has a default, so the caller has to pass all five.
  m.def(
      "_read_columns",
      [](py::object source, py::list specs, const std::string& errors, int jobs, size_t chunk_size) {
        return read_columns(source, specs, skip_errors(errors), jobs, chunk_size);
      },
      py::arg("source"), py::arg("specs"), py::arg("errors"), py::arg("jobs"), py::arg("chunk_size"));
  // Looked up on each call, so it names the implementation active at that moment rather than at
  // import.
  m.def("_kernel", [] { return tarnwick::get_active_implementation().load()->name(); });

  // Local to the module: another build of it may be loaded beside it (the
  // benchmark compares two), and the two must not share one registration.
  py::class_<line_iterator>(m, "LineIterator", py::module_local())
      .def("__iter__", [](py::object self) { return self; })
      .def("__next__", &line_iterator::next)
      .def("close", &line_iterator::close)
      .def("__enter__", [](py::object self) { return self; })
      .def("__exit__", [](line_iterator& self, py::args) {
        // Leaving the with block closes the iterator however the block ended; returning false lets
        // an exception from the body carry on.
        self.close();
        return false;
      });
  m.def(
      "iter_lines",
      [](py::object source, int jobs, const std::string& errors, size_t chunk_size) {
        // The unique_ptr hands ownership to the Python object, which destroys the iterator when it
        // is itself freed. The default chunk size is 1048576.
        return std::make_unique<line_iterator>(source, jobs, skip_errors(errors), chunk_size);
      },
      py::arg("path_or_file"), py::arg("jobs") = 1, py::arg("errors") = "strict",
      py::arg("chunk_size") = size_t{1} << 20,
      "The records of a newline-delimited JSON file, one per non-blank line, in order.");
}
