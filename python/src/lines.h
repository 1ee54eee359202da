// Newline-delimited records: one JSON text per line.
#ifndef TARNWICK_PY_LINES_H
#define TARNWICK_PY_LINES_H

#include <Python.h>
#include <pybind11/pybind11.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tarnwick/error.h"
#include "tarnwick/parser.h"
#include "to_python.h"

namespace tarnwick_py {

// One line of a batch: where its parsed tape and strings were copied to, or
// the fault that stopped it.
struct line_entry {
  uint64_t tape_begin;    // first word in the batch's tape
  uint64_t string_begin;  // first byte in the batch's strings
  size_t line_begin;      // offset of the line in the batch's input
  size_t line_length;
  size_t line_index;      // 0 for the batch's first line
  size_t error_offset;    // within the line
  tarnwick::error_code error;
};

// A run of whole lines, parsed without the interpreter lock: every line's
// tape is copied out of the parser, back to back, so that the records can be
// built later, in order, by the thread that holds the lock. Tape links and
// string offsets are relative to a document's own start, so a copied tape
// reads as it is once a document view points at its first word.
struct batch {
  std::string input;
  uint64_t file_offset{0};
  size_t line_count{0};
  std::vector<uint64_t> tape;
  std::vector<uint8_t> strings;
  std::vector<line_entry> lines;
  bool parsed{false};
  bool out_of_memory{false};
};

// Parses every non-blank line of b.input. Touches no Python object and
// leaves b.parsed alone.
void parse_batch(batch& b, tarnwick::parser& p) noexcept;

// Builds the records of a batch.
class batch_reader {
 public:
  batch_reader() = default;
  ~batch_reader();
  batch_reader(const batch_reader&) = delete;
  batch_reader& operator=(const batch_reader&) = delete;
  // A new reference to the record of entry `e`, or null with an exception.
  PyObject* record(batch& b, const line_entry& e, key_cache& keys);

 private:
  tarnwick::dom::document view_;
};

// Sets the decode error of a bad line; `filename` (may be null) names the
// file.
void set_line_error(const batch& b, const line_entry& e, size_t line_base,
                    PyObject* filename = nullptr);

// The records of a buffer of newline-delimited JSON, as a list.
PyObject* load_lines(PyObject* data, bool skip_errors);

// The iterator behind iter_lines.
class line_iterator {
 public:
  line_iterator(pybind11::object source, int jobs, bool skip_errors, size_t chunk_size);
  ~line_iterator();
  line_iterator(const line_iterator&) = delete;
  line_iterator& operator=(const line_iterator&) = delete;

  pybind11::object next();
  void close();

 private:
  // Reads up to the next newline past a chunk and queues the batch; false
  // at the end of the input.
  bool read_batch();
  void top_up();
  void stop_workers() noexcept;
  void worker_main() noexcept;
  void finish();

  // Picks what to read: a text file in UTF-8 that can seek is read through
  // its binary buffer, so that a line that is not UTF-8 is a bad line like
  // any other rather than an error of the file's decoder.
  void open_source(pybind11::object source);

  pybind11::object file_;
  pybind11::object read_;
  pybind11::object filename_;  // None, or the name a bad line's error gives
  // An error of read(): raised once every record read before it is out.
  std::unique_ptr<pybind11::error_already_set> read_error_;
  bool own_file_{false};
  bool skip_errors_;
  size_t chunk_size_;
  size_t jobs_;
  size_t depth_;
  std::string carry_;
  bool eof_{false};
  bool finished_{false};
  bool busy_{false};
  uint64_t next_offset_{0};
  size_t line_base_{0};
  size_t cursor_{0};
  std::deque<std::unique_ptr<batch>> pending_;
  key_cache keys_;
  batch_reader reader_;

  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable work_done_;
  std::deque<batch*> queue_;
  bool stopping_{false};
};

}  // namespace tarnwick_py

#endif
