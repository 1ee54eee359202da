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
#include "to_json.h"
#include "to_python.h"

namespace py = pybind11;
using namespace tarnwick_py;

namespace {

py::object steal(PyObject* o) {
  if (o == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(o);
}

// Keys of one loads call; kept per thread so that a call pays nothing for
// the table, and emptied when the call ends.
key_cache& thread_keys() {
  thread_local key_cache keys;
  return keys;
}

struct clear_on_exit {
  key_cache& keys;
  ~clear_on_exit() { keys.clear(); }
};

PyObject* loads_text(PyObject* obj) {
  text_arg text;
  if (!text.load(obj)) return nullptr;
  parser_lease lease;
  tarnwick::parser& p = lease.get();
  tarnwick::tarnwick_result<tarnwick::dom::element> result;
  Py_BEGIN_ALLOW_THREADS
  result = p.parse(text.data(), text.size());
  Py_END_ALLOW_THREADS
  if (result.error != tarnwick::SUCCESS) {
    return set_decode_error(result.error, text.data(), text.size(), p.error_offset(), obj,
                            text.is_str());
  }
  key_cache& keys = thread_keys();
  clear_on_exit clear{keys};
  collector_pause pause(text.size() >= (size_t{1} << 16));
  return to_python(result.value, keys);
}

py::object loads(py::handle s) { return steal(loads_text(s.ptr())); }

py::object load(py::handle fp) { return loads(fp.attr("read")()); }

py::object dumps(py::handle obj) {
  out_buffer out;
  if (!write_json(obj.ptr(), out)) throw py::error_already_set();
  return steal(str_from_utf8(out.data(), out.size()));
}

bool is_text(PyObject* o) {
  return PyUnicode_Check(o) || PyBytes_Check(o) || PyByteArray_Check(o) || PyMemoryView_Check(o);
}

// ---- format ----

uint64_t option_count(py::handle v, const char* name) {
  if (!PyLong_Check(v.ptr()) || PyBool_Check(v.ptr())) {
    throw py::type_error(std::string("format(): ") + name + " must be an int");
  }
  const unsigned long long n = PyLong_AsUnsignedLongLong(v.ptr());
  if (n == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
    PyErr_Clear();
    throw py::value_error(std::string("format(): ") + name + " must be a non-negative int");
  }
  return n;
}

bool option_flag(py::handle v, const char* name) {
  if (!PyBool_Check(v.ptr())) throw py::type_error(std::string("format(): ") + name + " must be a bool");
  return v.ptr() == Py_True;
}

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
  const tarnwick::fractured_json_options options = format_options(kwargs);
  text_arg text;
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
    if (!write_json(value.ptr(), written)) throw py::error_already_set();
    data = written.data();
    size = written.size();
  }
  parser_lease lease;
  tarnwick::parser& p = lease.get();
  tarnwick::tarnwick_result<tarnwick::dom::element> result;
  std::string formatted;
  bool no_memory = false;
  {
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
  if (no_memory) throw std::bad_alloc();
  if (result.error != tarnwick::SUCCESS) {
    set_decode_error(result.error, data, size, p.error_offset(), value.ptr(), is_str);
    throw py::error_already_set();
  }
  return steal(str_from_utf8(formatted.data(), formatted.size()));
}

// ---- minify and validate ----

py::object minify(py::handle value) {
  text_arg text;
  if (!text.load(value.ptr())) throw py::error_already_set();
  std::unique_ptr<char[]> out(new char[text.size() + 1]);
  size_t length = 0;
  tarnwick::error_code error;
  {
    py::gil_scoped_release unlocked;
    error = tarnwick::minify(text.data(), text.size(), out.get(), length);
  }
  if (error != tarnwick::SUCCESS) {
    // The only fault minifying notices: a string still open at the end.
    set_decode_error(error, text.data(), text.size(), text.size(), value.ptr(), text.is_str());
    throw py::error_already_set();
  }
  if (text.is_str()) return steal(str_from_utf8(out.get(), length));
  return steal(PyBytes_FromStringAndSize(out.get(), static_cast<Py_ssize_t>(length)));
}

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

bool skip_errors(const std::string& errors) {
  if (errors == "strict") return false;
  if (errors == "skip") return true;
  throw py::value_error("errors must be 'strict' or 'skip', not '" + errors + "'");
}

}  // namespace

PYBIND11_MODULE(_tarnwick, m) {
  m.doc() = "JSON parsing, writing and formatting with the tarnwick library";
  if (!init_decode_error()) throw py::error_already_set();
  m.attr("__version__") = TARNWICK_PY_VERSION;

  m.def("loads", &loads, py::arg("s"),
        "Parses a JSON text (str, bytes, bytearray or memoryview) into Python objects.");
  m.def("load", &load, py::arg("fp"), "Parses the JSON text read from a file object.");
  m.def("dumps", &dumps, py::arg("obj"), "The compact JSON text of a Python value, as a str.");
  m.def("format", &format, py::arg("value"),
        "Indented, human-oriented JSON text of a JSON text or a Python value.");
  m.def("minify", &minify, py::arg("text"),
        "The text without whitespace outside strings (str in, str out; bytes-like in, bytes out).");
  m.def("validate", &validate, py::arg("text"),
        "Returns None for valid JSON; raises JSONDecodeError otherwise.");
  m.def(
      "_load_lines",
      [](py::handle data, const std::string& errors) {
        return steal(load_lines(data.ptr(), skip_errors(errors)));
      },
      py::arg("data"), py::arg("errors") = "strict");
  m.def(
      "_read_columns",
      [](py::object source, py::list specs, const std::string& errors, int jobs, size_t chunk_size) {
        return read_columns(source, specs, skip_errors(errors), jobs, chunk_size);
      },
      py::arg("source"), py::arg("specs"), py::arg("errors"), py::arg("jobs"), py::arg("chunk_size"));
  m.def("_kernel", [] { return tarnwick::get_active_implementation().load()->name(); });

  py::class_<line_iterator>(m, "LineIterator")
      .def("__iter__", [](py::object self) { return self; })
      .def("__next__", &line_iterator::next)
      .def("close", &line_iterator::close)
      .def("__enter__", [](py::object self) { return self; })
      .def("__exit__", [](line_iterator& self, py::args) {
        self.close();
        return false;
      });
  m.def(
      "iter_lines",
      [](py::object source, int jobs, const std::string& errors, size_t chunk_size) {
        return std::make_unique<line_iterator>(source, jobs, skip_errors(errors), chunk_size);
      },
      py::arg("path_or_file"), py::arg("jobs") = 1, py::arg("errors") = "strict",
      py::arg("chunk_size") = size_t{1} << 20,
      "The records of a newline-delimited JSON file, one per non-blank line, in order.");
}
