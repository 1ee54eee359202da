// What the commands that read documents do with each one: validate it,
// write it formatted, minified or compact, or print the value at a pointer.
// One record_worker per thread: it owns a parser and a formatter.
#ifndef TARNWICK_TOOLS_CLI_RECORDS_H
#define TARNWICK_TOOLS_CLI_RECORDS_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "format_support.h"
#include "options.h"
#include "tarnwick/dom.h"
#include "tarnwick/error.h"
#include "tarnwick/error_location.h"
#include "tarnwick/lazy.h"
#include "tarnwick/padded_string.h"
#include "tarnwick/parser.h"

namespace tarnwick_cli {

// The parser indexes in 32 bits: one document (a whole input, a line) may
// be at most this long.
constexpr uint64_t parse_size_limit = UINT32_MAX;

enum class record_verdict {
  ok,
  invalid,  // the text is not valid JSON: `code`, `offset`, `at` say where
  missing,  // get: the document has no value at the pointer (`code` says why)
  failure,  // memory or the library's own state: nothing about the text
};

struct record_outcome {
  record_verdict verdict{record_verdict::ok};
  tarnwick::error_code code{tarnwick::SUCCESS};
  size_t offset{0};                  // invalid: byte offset of the fault in the text
  tarnwick::text_location at{1, 1};  // invalid: line and column of that byte
};

class record_worker {
 public:
  explicit record_worker(const cli_options& options);
  record_worker(const record_worker&) = delete;
  record_worker& operator=(const record_worker&) = delete;

  // One document in text that need not be padded (the parser copies it).
  // `room_after`: at least TARNWICK_PADDING readable bytes follow the text
  // (a line inside a chunk), so a reader that takes it in place need not
  // copy it.
  record_outcome process_text(const char* text, size_t size, std::string& out,
                              bool room_after = false);
  // One whole input, parsed in place.
  record_outcome process_padded(const tarnwick::padded_string& input, std::string& out);
  // A document some other step parsed; `text` is its source text (for
  // minify), possibly followed by whitespace.
  record_outcome act(tarnwick::dom::element root, const char* text, size_t size, std::string& out);

  tarnwick::parser& parser() noexcept { return parser_; }
  // Where formatted output goes early, while a document is written (none:
  // it is all gathered in the output string).
  void set_spill(output_spill* spill) noexcept { spill_ = spill; }

 private:
  record_outcome after_parse(const tarnwick::tarnwick_result<tarnwick::dom::element>& r,
                             const char* text, size_t size, std::string& out);
  // get --no-validate: the document read through the lazy reader only as
  // far as the pointer needs, the rest checked for balance.
  record_outcome get_lazily(const tarnwick::tarnwick_result<tarnwick::lazy::document>& doc,
                            const char* text, size_t size, std::string& out);
  // After the value is written at `at` of `out`: the rest of the document
  // checked, the line ended (or the value taken back on a fault).
  record_outcome finish_lazily(const tarnwick::tarnwick_result<tarnwick::lazy::document>& doc,
                               size_t at, std::string& out);
  // A fault of the lazy reader as an outcome.
  record_outcome lazy_fault(tarnwick::error_code code);

  const cli_options& options_;
  tarnwick::parser parser_;
  tarnwick::lazy::parser lazy_parser_;
  formatter format_;
  output_spill* spill_{nullptr};
};

// The library's message for `code`, then what stands at `offset` of the
// text: "MESSAGE (found ',')", "(found end of input)", "(found byte 0xC3)".
std::string describe_fault(tarnwick::error_code code, const char* text, size_t size, size_t offset);

// Errors that say nothing about the input (memory, the library's own state):
// reported without a position, with exit status 2.
bool is_failure_not_invalid(tarnwick::error_code error);

// The depth limit the parser takes for the deepest nesting accepted.
size_t parser_depth_limit(uint64_t levels);

}  // namespace tarnwick_cli

#endif
