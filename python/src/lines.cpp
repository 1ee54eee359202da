#include "lines.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common.h"

namespace py = pybind11;

namespace tarnwick_py {

// ---- Parsing a batch (no interpreter lock) ----

namespace {

// True for an empty line too. Newline is not tested because parse_batch has already split on it.
bool blank(const char* p, size_t n) noexcept {
  for (size_t i = 0; i < n; i++) {
    const char c = p[i];
    if (c != ' ' && c != '\t' && c != '\r') return false;
  }
  return true;
}

// Bytes of the string buffer that a finished tape uses: records lie back to
// back in tape order, so the last string or big-integer word marks the end.
size_t string_extent(const uint64_t* tape, uint64_t words, const uint8_t* strings) noexcept {
  using namespace tarnwick::dom;
  size_t end = 0;
  // Skips the first and last tape words. A record is a 4-byte length, its bytes and one closing
  // byte, so offset 10 with length 5 ends at 10 + 4 + 5 + 1 = 20.
  for (uint64_t i = 1; i + 1 < words; i++) {
    const uint8_t tag = static_cast<uint8_t>(tape[i] >> 56);
    if (tag == tag_string || tag == tag_big_integer) {
      const size_t offset = static_cast<size_t>(tape[i] & payload_mask);
      uint32_t length;
      std::memcpy(&length, strings + offset, sizeof length);
      end = std::max(end, offset + 4 + length + 1);
    } else if (tag == tag_int64 || tag == tag_uint64 || tag == tag_double) {
      // The raw value can have any top byte, so reading it as a tagged word could mistake it for a
      // string.
      i++;  // the number's payload word
    }
  }
  return end;
}

}  // namespace

// A line that fails to parse is recorded with its error and the loop goes on, so the reader
// decides whether to skip or raise. Blank lines get no entry but still advance index: "1\n\n2"
// gives entries with indexes 0 and 2 and a line_count of 3.
void parse_batch(batch& b, tarnwick::parser& p) noexcept {
  const char* const input = b.input.data();
  const size_t n = b.input.size();
  try {
    size_t pos = 0;
    size_t index = 0;
    while (pos < n) {
      const void* nl = std::memchr(input + pos, '\n', n - pos);
      const size_t end = nl ? static_cast<size_t>(static_cast<const char*>(nl) - input) : n;
      const size_t length = end - pos;
      if (!blank(input + pos, length)) {
        line_entry e{0, 0, pos, length, index, 0, tarnwick::SUCCESS};
        auto result = p.parse(input + pos, length);
        if (result.error != tarnwick::SUCCESS) {
          e.error = result.error;
          e.error_offset = p.error_offset();
        } else {
          const tarnwick::dom::document& doc = p.current_document();
          const uint64_t words = doc.tape_length();
          const size_t bytes = string_extent(doc.tape_words, words, doc.string_bytes);
          // The tape words are copied unchanged, so their string offsets still count from this
          // line's own first string byte; string_begin locates that byte in the shared buffer.
          e.tape_begin = b.tape.size();
          e.string_begin = b.strings.size();
          b.tape.insert(b.tape.end(), doc.tape_words, doc.tape_words + words);
          b.strings.insert(b.strings.end(), doc.string_bytes, doc.string_bytes + bytes);
        }
        b.lines.push_back(e);
      }
      index++;
      pos = end + 1;
    }
    b.line_count = index;
  } catch (const std::bad_alloc&) {
    b.out_of_memory = true;
  }
  // b.parsed is the caller's to set: with workers, the reader frees the
  // batch as soon as it sees the flag, so the flag is the last write.
}

// ---- Building records ----

batch_reader::~batch_reader() {
  // The view borrows the batches' buffers: it must not free them.
  view_.tape_words = nullptr;
  view_.string_bytes = nullptr;
}

// Points the one reused view at the line's slices instead of copying them, so the batch's vectors
// must stay unchanged until to_python returns.
PyObject* batch_reader::record(batch& b, const line_entry& e, key_cache& keys) {
  view_.tape_words = b.tape.data() + e.tape_begin;
  view_.string_bytes = b.strings.data() + e.string_begin;
  return to_python(view_.root(), keys, true);
}

void set_line_error(const batch& b, const line_entry& e, size_t line_base, PyObject* filename) {
  const char* line = b.input.data() + e.line_begin;
  PyObject* doc = PyBytes_FromStringAndSize(line, static_cast<Py_ssize_t>(e.line_length));
  if (doc == nullptr) return;
  // pos and colno within the line; lineno counts the lines of the input.
  set_decode_error(e.error, line, e.line_length, e.error_offset, doc, false,
                   line_base + e.line_index, 0, filename);
  Py_DECREF(doc);
}

PyObject* load_lines(PyObject* data, bool skip_errors) {
  batch b;
  {
    text_arg text;
    if (!text.load(data)) return nullptr;
    try {
      // The input is copied because other Python threads may run during the parse; the inner scope
      // then releases any buffer view before parsing starts.
      b.input.assign(text.data(), text.size());
    } catch (const std::bad_alloc&) {
      return PyErr_NoMemory();
    }
  }
  {
    // The lease ends with this block, before records are built, so a finalizer that parses during
    // the build can borrow the thread's parser.
    parser_lease lease;
    Py_BEGIN_ALLOW_THREADS
    parse_batch(b, lease.get());
    Py_END_ALLOW_THREADS
  }
  if (b.out_of_memory) return PyErr_NoMemory();
  PyObject* list = PyList_New(0);
  if (list == nullptr) return nullptr;
  key_cache keys;
  batch_reader reader;
  collector_pause pause(b.input.size() >= (size_t{1} << 16));
  for (const line_entry& e : b.lines) {
    if (e.error != tarnwick::SUCCESS) {
      if (skip_errors) continue;
      set_line_error(b, e, 0);
      Py_DECREF(list);
      return nullptr;
    }
    PyObject* record = reader.record(b, e, keys);
    // PyList_Append takes its own reference, so ours is dropped on success and failure alike.
    // Py_XDECREF covers the null record.
    if (record == nullptr || PyList_Append(list, record) != 0) {
      Py_XDECREF(record);
      Py_DECREF(list);
      return nullptr;
    }
    Py_DECREF(record);
  }
  return list;
}

// ---- The iterator ----

line_iterator::line_iterator(py::object source, int jobs, bool skip_errors, size_t chunk_size)
    : skip_errors_(skip_errors), chunk_size_(chunk_size) {
  if (jobs < 1) throw py::value_error("jobs must be at least 1");
  if (chunk_size == 0) throw py::value_error("chunk_size must be at least 1");
  jobs_ = static_cast<size_t>(jobs);
  // Batches in flight: enough that the workers never wait for the reader,
  // few enough that memory stays a small multiple of the chunk size.
  depth_ = jobs_ == 1 ? 1 : 2 * jobs_;
  open_source(source);
  for (size_t i = 0; i < jobs_ && jobs_ > 1; i++) {
    workers_.emplace_back([this] { worker_main(); });
  }
}

void line_iterator::open_source(py::object source) {
  filename_ = py::none();
  if (!py::hasattr(source, "read")) {
    file_ = py::module_::import("io").attr("open")(source, "rb");
    own_file_ = true;
    filename_ = py::module_::import("os").attr("fsdecode")(source);
    read_ = file_.attr("read");
    return;
  }
  file_ = source;
  read_ = file_.attr("read");
  py::object name = py::getattr(source, "name", py::none());
  if (py::isinstance<py::str>(name)) filename_ = name;
  // A text file: its binary buffer instead, when that reads the same text.
  // Seeking to the text's own position drops what the wrapper has decoded
  // ahead and puts the buffer exactly there.
  if (!py::isinstance(source, py::module_::import("io").attr("TextIOBase"))) return;
  try {
    py::object buffer = py::getattr(source, "buffer", py::none());
    if (buffer.is_none()) return;
    const std::string encoding = py::str(
        py::module_::import("codecs").attr("lookup")(source.attr("encoding")).attr("name"));
    const std::string errors = py::str(source.attr("errors"));
    if (encoding != "utf-8" || errors != "strict" || !source.attr("seekable")().cast<bool>()) return;
    source.attr("seek")(source.attr("tell")());
    read_ = buffer.attr("read");
  } catch (py::error_already_set&) {
    // Whatever the wrapper refuses (a position it cannot tell), its text
    // is read as it is.
  }
}

line_iterator::~line_iterator() {
  stop_workers();
  if (own_file_) {
    try {
      file_.attr("close")();
    } catch (py::error_already_set& e) {
      e.discard_as_unraisable("closing the file of iter_lines");
    }
  }
}

void line_iterator::stop_workers() noexcept {
  if (workers_.empty()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex so that a worker between testing its condition and going to sleep cannot
    // miss the wake-up.
    stopping_ = true;
  }
  work_ready_.notify_all();
  // Workers never take the interpreter lock, so joining while holding it
  // cannot deadlock; each finishes at most the batch it is parsing.
  for (std::thread& t : workers_) t.join();
  workers_.clear();
}

void line_iterator::worker_main() noexcept {
  std::unique_ptr<tarnwick::parser> p;
  try {
    p = std::make_unique<tarnwick::parser>();
  } catch (const std::bad_alloc&) {
  }
  // Without a parser the worker still takes batches and marks them out of memory; otherwise the
  // reader would wait forever for their parsed flag.
  if (p) p->set_keep_big_integers(true);
  for (;;) {
    batch* b;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      work_ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // Stopping wins over queued work: batches still in the queue are left unparsed.
      if (stopping_) return;
      b = queue_.front();
      queue_.pop_front();
    }
    if (p) {
      parse_batch(*b, *p);
    } else {
      b->out_of_memory = true;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Setting the flag under the mutex makes the parse results visible to the reader. The batch
      // must not be touched after this, as the reader may free it.
      b->parsed = true;
    }
    work_done_.notify_all();
  }
}

bool line_iterator::read_batch() {
  if (eof_) return false;
  auto b = std::make_unique<batch>();
  for (;;) {
    py::object chunk;
    try {
      chunk = read_(chunk_size_);
    } catch (py::error_already_set& e) {
      // A fault of the input (an OSError, a UnicodeDecodeError of a text
      // stream): the records of the lines already read come first, the
      // error once they are out; the line cut off by the fault is no
      // record. Anything else (an interrupt) stops the iteration at once.
      if (!e.matches(PyExc_OSError) && !e.matches(PyExc_ValueError)) throw;
      read_error_ = std::make_unique<py::error_already_set>(std::move(e));
      eof_ = true;
      carry_.clear();
      return false;
    }
    const size_t before = carry_.size();
    if (!append_read_part(chunk.ptr(), carry_)) throw py::error_already_set();
    if (carry_.size() == before) {
      // End of the input: what is left is the last line, without newline.
      eof_ = true;
      if (carry_.empty()) return false;
      b->input.swap(carry_);
      break;
    }
    if (take_complete_lines(carry_, before, b->input)) break;
  }
  b->file_offset = next_offset_;
  next_offset_ += b->input.size();
  batch* raw = b.get();
  pending_.push_back(std::move(b));
  if (!workers_.empty()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(raw);
    }
    work_ready_.notify_one();
  }
  return true;
}

void line_iterator::top_up() {
  // Fills up to depth_ batches: one for a single job, eight for four jobs.
  while (!eof_ && pending_.size() < depth_) {
    if (!read_batch()) break;
  }
}

void line_iterator::finish() {
  // Set first, so that if closing the file throws, later calls to next() still end the iteration.
  // The workers must be joined before the queues are cleared, since they hold raw pointers into
  // pending_.
  finished_ = true;
  stop_workers();
  queue_.clear();
  pending_.clear();
  carry_.clear();
  carry_.shrink_to_fit();
  if (own_file_) file_.attr("close")();
}

void line_iterator::close() {
  if (!finished_) finish();
}

py::object line_iterator::next() {
  if (busy_) throw std::runtime_error("iter_lines: the iterator is already running in another thread");
  if (finished_) throw py::stop_iteration();
  struct busy_guard {
    bool& flag;
    explicit busy_guard(bool& f) : flag(f) { flag = true; }
    ~busy_guard() { flag = false; }
  } guard(busy_);
  try {
    for (;;) {
      top_up();
      if (pending_.empty()) {
        if (read_error_) {
          std::unique_ptr<py::error_already_set> error = std::move(read_error_);
          finish();
          throw *error;
        }
        finish();
        throw py::stop_iteration();
      }
      batch& b = *pending_.front();
      if (workers_.empty()) {
        if (!b.parsed) {
          parser_lease lease;
          py::gil_scoped_release unlocked;
          parse_batch(b, lease.get());
          b.parsed = true;
        }
      } else {
        bool ready;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          ready = b.parsed;
        }
        if (!ready) {
          py::gil_scoped_release unlocked;
          std::unique_lock<std::mutex> lock(mutex_);
          work_done_.wait(lock, [&b] { return b.parsed; });
        }
      }
      if (b.out_of_memory) throw std::bad_alloc();
      if (cursor_ < b.lines.size()) {
        const line_entry& e = b.lines[cursor_++];
        if (e.error != tarnwick::SUCCESS) {
          if (skip_errors_) continue;
          set_line_error(b, e, line_base_, filename_.ptr());
          py::error_already_set error;
          finish();
          throw error;
        }
        PyObject* record = reader_.record(b, e, keys_);
        if (record == nullptr) throw py::error_already_set();
        return py::reinterpret_steal<py::object>(record);
      }
      line_base_ += b.line_count;
      cursor_ = 0;
      pending_.pop_front();
    }
  } catch (py::stop_iteration&) {
    throw;
  } catch (...) {
    if (!finished_) {
      // Keep the original exception: closing must not replace it.
      try {
        finished_ = true;
        stop_workers();
        queue_.clear();
        pending_.clear();
      } catch (...) {
      }
    }
    throw;
  }
}

}  // namespace tarnwick_py
