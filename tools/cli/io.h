// Reading inputs and writing output for the tarnwick tool.
#ifndef TARNWICK_TOOLS_CLI_IO_H
#define TARNWICK_TOOLS_CLI_IO_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "tarnwick/padded_string.h"

namespace tarnwick_cli {

// The whole content of one input, in the padded form a full parse needs
// (TARNWICK_PADDING zero bytes after the text). A regular file is read
// straight into that block, so it is held once; input of unknown length
// (a pipe) is gathered in growing chunks and copied once at the end.
class input_buffer {
 public:
  input_buffer() = default;
  input_buffer(input_buffer&&) noexcept = default;
  input_buffer& operator=(input_buffer&&) noexcept = default;

  const char* data() const noexcept { return text_.data(); }
  const uint8_t* bytes() const noexcept { return reinterpret_cast<const uint8_t*>(text_.data()); }
  size_t size() const noexcept { return text_.size(); }
  const tarnwick::padded_string& padded() const noexcept { return text_; }

 private:
  friend struct input_reader;
  tarnwick::padded_string text_;
};

enum class read_status {
  ok,
  too_large,   // longer than the limit given; nothing beyond the limit was kept
  io_failure,  // open or read failed; see `error_number`
  no_memory,
};

struct read_result {
  read_status status;
  int error_number;   // errno for io_failure
  uint64_t size;      // the size seen (for too_large: at least limit + 1)
};

// An input opened for reading: standard input for "-", else the named file
// (the open retried when a signal interrupts it). The file, never standard
// input, is closed on destruction. `fd()` is negative when the open failed,
// and `error()` then holds its errno.
class input_file {
 public:
  explicit input_file(const std::string& path);
  ~input_file();
  input_file(const input_file&) = delete;
  input_file& operator=(const input_file&) = delete;

  int fd() const noexcept { return fd_; }
  int error() const noexcept { return error_; }

 private:
  int fd_;
  int error_ = 0;
};

// Reads `path` ("-" is standard input) into `out`. A regular file whose size
// already exceeds `limit` is refused without reading it.
read_result read_input(const std::string& path, uint64_t limit, input_buffer& out);

// Buffered writer to a file descriptor that remembers the first failure
// (closed pipe, full disk, closed descriptor) instead of raising a signal.
// After a failure every later write is dropped.
class output_sink {
 public:
  explicit output_sink(int fd) : fd_(fd) {}
  ~output_sink() { flush(); }
  output_sink(const output_sink&) = delete;
  output_sink& operator=(const output_sink&) = delete;

  void write(const char* data, size_t len);
  void write(const std::string& text) { write(text.data(), text.size()); }
  void put(char c) {
    if (used_ == sizeof(buffer_)) drain();
    buffer_[used_++] = c;
  }
  // Appends a number in decimal.
  void put_decimal(uint64_t value);
  // Writes out everything buffered; false once any write has failed.
  bool flush();
  bool failed() const noexcept { return error_ != 0; }
  int error_number() const noexcept { return error_; }

 private:
  void drain();
  void write_all(const char* data, size_t len);

  int fd_;
  int error_{0};
  size_t used_{0};
  char buffer_[1 << 16];
};

}  // namespace tarnwick_cli

#endif
