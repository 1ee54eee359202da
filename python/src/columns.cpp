#include "columns.h"

#include <pybind11/numpy.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "common.h"
#include "tarnwick/implementation.h"
#include "tarnwick/lazy.h"
#include "tarnwick/numbers.h"
#include "tarnwick/parser.h"
#include "text.h"

namespace py = pybind11;

namespace tarnwick_py {

namespace {

// The codes the Python wrapper sends (tarnwick/_columns.py).
enum class dtype : int { int64 = 0, float64 = 1, boolean = 2, str = 3, datetime = 4, json = 5 };

const char* dtype_name(dtype t) noexcept {
  switch (t) {
    case dtype::int64: return "int64";
    case dtype::float64: return "float64";
    case dtype::boolean: return "bool";
    case dtype::str: return "str";
    case dtype::datetime: return "datetime64";
    case dtype::json: return "json";
  }
  return "?";
}

const char* kind_name(tarnwick::dom::element_kind k) noexcept {
  using namespace tarnwick::dom;
  switch (k) {
    case kind_array: return "array";
    case kind_object: return "object";
    case kind_int64: return "integer";
    case kind_uint64: return "integer beyond int64";
    case kind_double: return "number with a fraction or exponent";
    case kind_string: return "string";
    case kind_bool: return "bool";
    case kind_null: return "null";
    case kind_big_integer: return "integer beyond 64 bits";
  }
  return "?";
}

struct column_spec {
  std::string path;
  bool pointer;  // a JSON Pointer from the root, else a top-level member name
  dtype type;
};

// One column of one chunk. Text columns keep their rows' bytes back to back.
struct column_part {
  std::vector<int64_t> ints;  // int64 and datetime
  std::vector<double> doubles;
  std::vector<uint8_t> bools;
  std::vector<uint8_t> missing;
  std::string text;
  std::vector<uint64_t> text_end;
  // The rows' str objects (null where missing), made from `text` by the
  // thread that holds the interpreter lock while later chunks are parsed.
  // Owned here until they move into the column's array.
  std::vector<PyObject*> objects;
  column_part() = default;
  column_part(const column_part&) = delete;
  column_part& operator=(const column_part&) = delete;
  column_part(column_part&& other) noexcept = default;
  column_part& operator=(column_part&& other) noexcept = default;
  ~column_part() {
    // Only the thread that holds the interpreter lock ever fills `objects`,
    // and chunks are freed by that thread.
    for (PyObject* o : objects) Py_XDECREF(o);
  }
};

enum class fault_kind : uint8_t { none, bad_line, wrong_kind };

// A run of whole lines and the columns read from them.
struct chunk {
  std::string own;  // the bytes when read from a file
  const char* data{nullptr};
  size_t size{0};
  size_t line_count{0};
  size_t rows{0};
  std::vector<column_part> columns;
  // The first fault, when errors are strict (reading stops there).
  fault_kind fault{fault_kind::none};
  size_t fault_line{0};  // index of the line in the chunk
  std::string fault_text;
  tarnwick::error_code fault_error{tarnwick::SUCCESS};
  size_t fault_offset{0};
  size_t fault_column{0};
  tarnwick::dom::element_kind fault_found{tarnwick::dom::kind_null};
  bool out_of_memory{false};
  bool parsed{false};  // set by the worker, under the pool's lock
};

bool blank(const char* p, size_t n) noexcept {
  for (size_t i = 0; i < n; i++) {
    const char c = p[i];
    if (c != ' ' && c != '\t' && c != '\r') return false;
  }
  return true;
}

// The parsers of one thread: the lazy reader extracts; the element view's
// parser only explains a bad line, so that its error is the one iter_lines
// reports for it.
struct line_parsers {
  tarnwick::lazy::parser lazy;
  tarnwick::parser full;
  std::vector<char> compact;
  line_parsers() {
    lazy.set_keep_big_integers(true);
    full.set_keep_big_integers(true);
  }
};

// Reads value `v` into the last row of column `part`. The accessor of the
// column's type is tried first, since it classifies the value as it reads
// it; only a value it refuses is looked at again. False for a value of the
// wrong kind (the row is then left missing), with its kind in `found`.
bool read_value(const tarnwick::lazy::value& v, const column_spec& spec, column_part& part,
                line_parsers& ps, tarnwick::dom::element_kind& found) {
  using namespace tarnwick::dom;
  bool read = false;
  switch (spec.type) {
    case dtype::int64:
    case dtype::datetime: {
      const auto r = v.as_int64();
      if ((read = r.error == tarnwick::SUCCESS)) part.ints.back() = r.value;
      break;
    }
    case dtype::float64: {
      const auto r = v.as_double();
      if ((read = r.error == tarnwick::SUCCESS)) {
        part.doubles.back() = r.value;
      } else {
        const auto digits = v.as_big_integer();
        if ((read = digits.error == tarnwick::SUCCESS)) {
          part.doubles.back() = tarnwick::internal::from_chars(
              digits.value.data(), digits.value.data() + digits.value.size());
        }
      }
      break;
    }
    case dtype::boolean: {
      const auto r = v.as_bool();
      if ((read = r.error == tarnwick::SUCCESS)) part.bools.back() = r.value ? 1 : 0;
      break;
    }
    case dtype::str: {
      const auto r = v.as_string();
      if ((read = r.error == tarnwick::SUCCESS)) {
        part.text.append(r.value.data(), r.value.size());
        part.text_end.back() = part.text.size();
      }
      break;
    }
    case dtype::json: {
      if (v.is_null()) return true;
      const auto r = v.source();
      if (r.error != tarnwick::SUCCESS) break;
      ps.compact.resize(r.value.size() + 1);
      size_t length = 0;
      if (tarnwick::minify(r.value.data(), r.value.size(), ps.compact.data(), length) !=
          tarnwick::SUCCESS) {
        break;
      }
      part.text.append(ps.compact.data(), length);
      part.text_end.back() = part.text.size();
      read = true;
      break;
    }
  }
  if (read) {
    part.missing.back() = 0;
    return true;
  }
  if (v.is_null()) return true;  // missing, left as it is
  const auto kind = v.kind();
  found = kind.error == tarnwick::SUCCESS ? kind.value : kind_null;
  return false;
}

// Appends a missing row to every column; read_value fills it in.
void add_row(chunk& c, const std::vector<column_spec>& specs) {
  for (size_t i = 0; i < specs.size(); i++) {
    column_part& part = c.columns[i];
    part.missing.push_back(1);
    switch (specs[i].type) {
      case dtype::int64: part.ints.push_back(0); break;
      case dtype::datetime: part.ints.push_back(std::numeric_limits<int64_t>::min()); break;
      case dtype::float64:
        part.doubles.push_back(std::numeric_limits<double>::quiet_NaN());
        break;
      case dtype::boolean: part.bools.push_back(0); break;
      case dtype::str:
      case dtype::json: part.text_end.push_back(part.text.size()); break;
    }
  }
}

// Reads the columns of every line of a chunk. Touches no Python object.
void parse_chunk(chunk& c, const std::vector<column_spec>& specs, bool skip_errors,
                 line_parsers& ps) noexcept {
  try {
    c.columns.clear();
    c.columns.resize(specs.size());
    const char* const input = c.data;
    const size_t n = c.size;
    size_t pos = 0;
    size_t index = 0;
    while (pos < n) {
      const void* nl = std::memchr(input + pos, '\n', n - pos);
      const size_t end = nl ? static_cast<size_t>(static_cast<const char*>(nl) - input) : n;
      const char* line = input + pos;
      const size_t length = end - pos;
      const size_t this_line = index++;
      pos = end + 1;
      if (blank(line, length)) continue;
      auto doc = ps.lazy.parse(line, length);
      tarnwick::error_code error = doc.error;
      // The whole line is checked, so that a record is read exactly when
      // iter_lines would give it.
      if (error == tarnwick::SUCCESS) error = doc.value.validate();
      if (error != tarnwick::SUCCESS) {
        if (skip_errors) continue;
        c.fault = fault_kind::bad_line;
        c.fault_line = this_line;
        c.fault_text.assign(line, length);
        c.fault_error = error;
        c.fault_offset = 0;
        const auto full = ps.full.parse(line, length);
        if (full.error != tarnwick::SUCCESS) {
          c.fault_error = full.error;
          c.fault_offset = ps.full.error_offset();
        }
        break;
      }
      add_row(c, specs);
      c.rows++;
      const tarnwick::lazy::value root = doc.value.root();
      const auto root_kind = root.kind();
      if (root_kind.error != tarnwick::SUCCESS || root_kind.value != tarnwick::dom::kind_object) {
        continue;  // a record that is not an object has none of the fields
      }
      for (size_t i = 0; i < specs.size(); i++) {
        const column_spec& spec = specs[i];
        const auto v = spec.pointer ? root.at_pointer(spec.path) : root.find_field(spec.path);
        if (v.error != tarnwick::SUCCESS) continue;  // not there: missing
        tarnwick::dom::element_kind found = tarnwick::dom::kind_null;
        if (read_value(v.value, spec, c.columns[i], ps, found)) continue;
        if (skip_errors) continue;
        c.fault = fault_kind::wrong_kind;
        c.fault_line = this_line;
        c.fault_column = i;
        c.fault_found = found;
        break;
      }
      if (c.fault != fault_kind::none) break;
    }
    c.line_count = index;
  } catch (const std::bad_alloc&) {
    c.out_of_memory = true;
  }
}

// ---- Reading the source ----

// Hands out chunks of whole lines from bytes in memory or a file object.
class chunk_source {
 public:
  chunk_source(py::object source, size_t chunk_size) : chunk_size_(chunk_size) {
    PyObject* o = source.ptr();
    if (PyObject_CheckBuffer(o) && !PyUnicode_Check(o)) {
      if (!text_.load(o)) throw py::error_already_set();
      in_memory_ = true;
    } else if (py::hasattr(source, "read")) {
      file_ = source;
    } else {
      file_ = py::module_::import("io").attr("open")(source, "rb");
      own_file_ = true;
    }
    if (!in_memory_) read_ = file_.attr("read");
  }
  ~chunk_source() { close(); }
  chunk_source(const chunk_source&) = delete;
  chunk_source& operator=(const chunk_source&) = delete;

  void close() {
    if (own_file_) {
      own_file_ = false;
      file_.attr("close")();
    }
  }

  // The next chunk, or null at the end of the input.
  std::unique_ptr<chunk> next() {
    if (eof_) return nullptr;
    auto c = std::make_unique<chunk>();
    if (in_memory_) {
      const char* data = text_.data();
      const size_t n = text_.size();
      if (offset_ >= n) {
        eof_ = true;
        return nullptr;
      }
      size_t end = std::min(n, offset_ + chunk_size_);
      if (end < n) {
        const void* nl = std::memchr(data + end, '\n', n - end);
        end = nl ? static_cast<size_t>(static_cast<const char*>(nl) - data) + 1 : n;
      }
      c->data = data + offset_;
      c->size = end - offset_;
      offset_ = end;
      return c;
    }
    for (;;) {
      py::object part = read_(chunk_size_);
      const size_t before = carry_.size();
      if (!append_read_part(part.ptr(), carry_)) throw py::error_already_set();
      if (carry_.size() == before) {
        // End of the input: what is left is the last line, without newline.
        eof_ = true;
        if (carry_.empty()) return nullptr;
        c->own.swap(carry_);
        break;
      }
      if (take_complete_lines(carry_, before, c->own)) break;
    }
    c->data = c->own.data();
    c->size = c->own.size();
    return c;
  }

 private:
  size_t chunk_size_;
  bool in_memory_{false};
  text_arg text_;
  size_t offset_{0};
  py::object file_;
  py::object read_;
  bool own_file_{false};
  std::string carry_;
  bool eof_{false};
};

// ---- Building the arrays ----

py::array numpy_empty(size_t n, const char* type) {
  return py::array(py::module_::import("numpy").attr("empty")(n, type));
}

template <typename T, typename Get>
py::array gather(const std::vector<std::unique_ptr<chunk>>& chunks, size_t column, size_t rows,
                 const char* type, Get get) {
  py::array out = numpy_empty(rows, type);
  char* dst = static_cast<char*>(out.mutable_data());
  {
    py::gil_scoped_release unlocked;
    for (const auto& c : chunks) {
      const std::vector<T>& v = get(c->columns[column]);
      if (v.empty()) continue;
      std::memcpy(dst, v.data(), v.size() * sizeof(T));
      dst += v.size() * sizeof(T);
    }
  }
  return out;
}

// Short strings repeat in logs (levels, services, countries): one str object
// per distinct short value, up to a bound, saves most of the objects.
class short_strings {
 public:
  ~short_strings() {
    for (auto& kv : seen_) Py_DECREF(kv.second);
  }
  // A new reference, or null with an exception.
  PyObject* get(const char* p, size_t n) {
    if (n > 32) return str_from_utf8(p, n);
    const std::string_view key(p, n);
    auto it = seen_.find(key);
    if (it != seen_.end()) {
      Py_INCREF(it->second);
      return it->second;
    }
    PyObject* s = str_from_utf8(p, n);
    if (s != nullptr && seen_.size() < 4096) {
      // The key must outlive the map: keep its own copy.
      keys_.emplace_back(key);
      seen_.emplace(keys_.back(), s);
      Py_INCREF(s);
    }
    return s;
  }

 private:
  std::deque<std::string> keys_;
  std::unordered_map<std::string_view, PyObject*> seen_;
};

// Makes the str objects of a parsed chunk's text column and frees its text.
void make_objects(column_part& part, short_strings& cache) {
  part.objects.assign(part.missing.size(), nullptr);
  uint64_t begin = 0;
  for (size_t r = 0; r < part.missing.size(); r++) {
    const uint64_t end = part.text_end[r];
    if (!part.missing[r]) {
      PyObject* s = cache.get(part.text.data() + begin, end - begin);
      if (s == nullptr) throw py::error_already_set();
      part.objects[r] = s;
    }
    begin = end;
  }
  std::string().swap(part.text);
  std::vector<uint64_t>().swap(part.text_end);
}

py::array gather_objects(const std::vector<std::unique_ptr<chunk>>& chunks, size_t column,
                         size_t rows) {
  py::array out = numpy_empty(rows, "object");
  PyObject** dst = static_cast<PyObject**>(out.mutable_data());
  for (const auto& c : chunks) {
    std::vector<PyObject*>& objects = c->columns[column].objects;
    for (PyObject*& o : objects) {
      if (o != nullptr) Py_SETREF(*dst, o);  // the reference moves
      o = nullptr;
      dst++;
    }
  }
  return out;
}

[[noreturn]] void raise_fault(const chunk& c, const std::vector<column_spec>& specs,
                              const py::list& names, size_t line_base) {
  if (c.fault == fault_kind::bad_line) {
    PyObject* doc = PyBytes_FromStringAndSize(c.fault_text.data(),
                                              static_cast<Py_ssize_t>(c.fault_text.size()));
    if (doc == nullptr) throw py::error_already_set();
    set_decode_error(c.fault_error, c.fault_text.data(), c.fault_text.size(), c.fault_offset, doc,
                     false, line_base + c.fault_line, 0);
    Py_DECREF(doc);
    throw py::error_already_set();
  }
  const column_spec& spec = specs[c.fault_column];
  const std::string name = py::str(names[c.fault_column]);
  throw py::value_error("line " + std::to_string(line_base + c.fault_line + 1) + ", column '" +
                        name + "': expected " + dtype_name(spec.type) + ", found " +
                        kind_name(c.fault_found));
}

// Threads that parse the chunks handed to them, each with its own parsers.
// They touch no Python object, so they can be joined with the interpreter
// lock held.
class worker_pool {
 public:
  worker_pool(std::vector<std::unique_ptr<line_parsers>>& parsers,
              const std::vector<column_spec>& specs, bool skip_errors)
      : specs_(specs), skip_errors_(skip_errors) {
    try {
      for (auto& ps : parsers) {
        line_parsers* p = ps.get();
        threads_.emplace_back([this, p] { run(*p); });
      }
    } catch (...) {
      stop();
      throw;
    }
  }
  ~worker_pool() { stop(); }
  worker_pool(const worker_pool&) = delete;
  worker_pool& operator=(const worker_pool&) = delete;

  void submit(chunk* c) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(c);
    }
    work_ready_.notify_one();
  }

  void wait(chunk& c) {
    std::unique_lock<std::mutex> lock(mutex_);
    work_done_.wait(lock, [&c] { return c.parsed; });
  }

 private:
  void stop() noexcept {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    work_ready_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
  }

  void run(line_parsers& ps) noexcept {
    for (;;) {
      chunk* c;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        work_ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        c = queue_.front();
        queue_.pop_front();
      }
      parse_chunk(*c, specs_, skip_errors_, ps);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        c->parsed = true;
      }
      work_done_.notify_all();
    }
  }

  const std::vector<column_spec>& specs_;
  bool skip_errors_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable work_done_;
  std::deque<chunk*> queue_;
  bool stopping_{false};
};

}  // namespace

py::object read_columns(py::object source, py::list specs_in, bool skip_errors, int jobs,
                        size_t chunk_size) {
  if (jobs < 1) throw py::value_error("jobs must be at least 1");
  if (chunk_size == 0) throw py::value_error("chunk_size must be at least 1");
  std::vector<column_spec> specs;
  py::list names;
  for (py::handle item : specs_in) {
    py::tuple t = py::reinterpret_borrow<py::tuple>(item);
    column_spec s;
    names.append(t[0]);
    s.path = py::str(t[1]);
    s.pointer = !s.path.empty() && s.path[0] == '/';
    s.type = static_cast<dtype>(t[2].cast<int>());
    specs.push_back(std::move(s));
  }
  const size_t threads = static_cast<size_t>(jobs);
  std::vector<std::unique_ptr<line_parsers>> parsers;
  for (size_t i = 0; i < threads; i++) parsers.push_back(std::make_unique<line_parsers>());

  chunk_source input(source, chunk_size);
  std::vector<std::unique_ptr<chunk>> done;
  size_t line_base = 0;
  size_t rows = 0;
  // Chunks in flight, in file order. This thread reads (which needs the
  // interpreter lock) while the workers parse (which does not); the
  // workers are stopped and joined before the chunks are freed.
  std::deque<std::unique_ptr<chunk>> in_flight;
  std::vector<short_strings> caches(specs.size());
  worker_pool pool(parsers, specs, skip_errors);
  const size_t depth = 2 * threads;
  bool eof = false;
  for (;;) {
    while (!eof && in_flight.size() < depth) {
      auto c = input.next();
      if (!c) {
        eof = true;
        break;
      }
      pool.submit(c.get());
      in_flight.push_back(std::move(c));
    }
    if (in_flight.empty()) break;
    // A long read stays interruptible (Ctrl-C) between chunks.
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    chunk& c = *in_flight.front();
    {
      py::gil_scoped_release unlocked;
      pool.wait(c);
    }
    if (c.out_of_memory) throw std::bad_alloc();
    if (c.fault != fault_kind::none) {
      input.close();
      raise_fault(c, specs, names, line_base);
    }
    line_base += c.line_count;
    rows += c.rows;
    // The bytes are no longer needed, only the columns.
    std::string().swap(c.own);
    c.data = nullptr;
    for (size_t i = 0; i < specs.size(); i++) {
      if (specs[i].type == dtype::str || specs[i].type == dtype::json) {
        make_objects(c.columns[i], caches[i]);
      }
    }
    done.push_back(std::move(in_flight.front()));
    in_flight.pop_front();
  }
  input.close();

  py::list out;
  for (size_t i = 0; i < specs.size(); i++) {
    py::object values;
    switch (specs[i].type) {
      case dtype::int64:
      case dtype::datetime:
        values = gather<int64_t>(done, i, rows, "int64",
                                 [](const column_part& p) -> const std::vector<int64_t>& { return p.ints; });
        break;
      case dtype::float64:
        values = gather<double>(done, i, rows, "float64",
                                [](const column_part& p) -> const std::vector<double>& { return p.doubles; });
        break;
      case dtype::boolean:
        values = gather<uint8_t>(done, i, rows, "bool",
                                 [](const column_part& p) -> const std::vector<uint8_t>& { return p.bools; });
        break;
      case dtype::str:
      case dtype::json: values = gather_objects(done, i, rows); break;
    }
    py::object mask = py::none();
    if (specs[i].type != dtype::float64) {
      mask = gather<uint8_t>(done, i, rows, "bool",
                             [](const column_part& p) -> const std::vector<uint8_t>& { return p.missing; });
    }
    out.append(py::make_tuple(values, mask));
  }
  return std::move(out);
}

}  // namespace tarnwick_py
