// The tool's one door to the library's parser: single documents and
// streams of documents, with the error's position.
#ifndef TARNWICK_TOOLS_CLI_PARSE_SUPPORT_H
#define TARNWICK_TOOLS_CLI_PARSE_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "io.h"
#include "options.h"
#include "tarnwick/dom.h"
#include "tarnwick/error.h"

namespace tarnwick_cli {

// The parser indexes in 32 bits: longer inputs are refused before reading.
constexpr uint64_t parse_size_limit = UINT32_MAX;

struct parsed {
  tarnwick::error_code error;
  size_t error_offset;        // byte offset in the whole input, on failure
  size_t document_start;      // byte offset of the document's first byte
  tarnwick::dom::element root;  // valid until the next parse or stream step
};

class parse_session {
 public:
  explicit parse_session(const cli_options& options);
  ~parse_session();
  parse_session(const parse_session&) = delete;
  parse_session& operator=(const parse_session&) = delete;

  parsed parse(const input_buffer& input);
  // Calls `each` once per document of the stream, in order, with the
  // document's number (from 1); stops early when `each` returns false.
  void parse_stream(const input_buffer& input,
                    const std::function<bool(size_t, const parsed&)>& each);

 private:
  struct state;
  std::unique_ptr<state> state_;
};

// Errors that say nothing about the input (memory, the library's own state):
// reported without a position, with exit status 2.
bool is_failure_not_invalid(tarnwick::error_code error);

}  // namespace tarnwick_cli

#endif
