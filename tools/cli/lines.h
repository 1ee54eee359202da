// Newline-delimited input: each line one document, read in chunks of whole
// lines and parsed on several threads, with results written in input order.
#ifndef TARNWICK_TOOLS_CLI_LINES_H
#define TARNWICK_TOOLS_CLI_LINES_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "io.h"
#include "options.h"

namespace tarnwick_cli {

// Bytes per chunk: 256 KiB, or TARNWICK_CLI_CHUNK_SIZE (a hidden setting for
// tests, which need cheap chunk boundaries). Used by --stream as well.
size_t chunk_size();

// The threads --lines uses: --jobs, else the processors this process may
// run on.
unsigned resolve_jobs(const cli_options& options);

// A growable byte block whose contents are not zeroed on growth.
class byte_buffer {
 public:
  char* data() noexcept { return data_.get(); }
  const char* data() const noexcept { return data_.get(); }
  size_t capacity() const noexcept { return capacity_; }
  // Makes room for `size` bytes, keeping the first `keep`.
  void reserve(size_t size, size_t keep);
  // Drops a block much larger than `size`, grown for one long line.
  void shrink_to(size_t size);

 private:
  std::unique_ptr<char[]> data_;
  size_t capacity_{0};
};

// Processes one input with --lines; returns the exit status it earned.
int run_lines(const cli_options& options, const std::string& path, output_sink& out);

}  // namespace tarnwick_cli

#endif
