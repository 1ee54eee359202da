// Command line of the tarnwick tool.
#ifndef TARNWICK_TOOLS_CLI_OPTIONS_H
#define TARNWICK_TOOLS_CLI_OPTIONS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarnwick_cli {

// Exit statuses; --help documents them.
constexpr int exit_ok = 0;
constexpr int exit_invalid = 1;
constexpr int exit_failure = 2;

// The most threads --jobs may ask for.
constexpr uint64_t max_jobs = 1024;

// The deepest nesting --max-depth may name: a document the tool parses has
// at most 2^32 - 1 bytes, and each level takes two of them (its brackets),
// so no limit above this could ever be reached.
constexpr uint64_t max_depth_levels = 2147483647;

enum class command_kind { none, validate, format, minify, get, index, kernels, bench };

// The formatter's settings as given on the command line, field for field;
// `set` says which ones the user gave, so the rest keep the library's
// defaults.
struct format_settings {
  uint64_t line_length_limit{0};
  uint64_t inline_length_limit{0};
  uint64_t inline_depth_limit{0};
  uint64_t compact_element_depth_limit{0};
  uint64_t indent_width{0};
  uint64_t table_min_rows{0};
  uint64_t compact_items_per_row{0};
  double table_key_similarity{0};
  // Off unless asked for: tables add members and reorder them.
  bool use_tables{false};
  bool use_compact_arrays{true};
  bool pad_brackets{true};
  bool space_after_colon{true};
  bool space_after_comma{true};
  // Bit per numeric field above, in declaration order (similarity last).
  uint32_t set{0};
};

enum format_field_bit : uint32_t {
  set_line_length = 1u << 0,
  set_inline_length = 1u << 1,
  set_inline_depth = 1u << 2,
  set_compact_depth = 1u << 3,
  set_indent = 1u << 4,
  set_table_min_rows = 1u << 5,
  set_items_per_row = 1u << 6,
  set_table_similarity = 1u << 7,
};

struct cli_options {
  command_kind command{command_kind::none};
  bool show_help{false};
  bool show_version{false};
  std::vector<std::string> files;  // empty means standard input
  std::string kernel;              // empty: the library's own choice
  bool stream{false};
  bool big_integers{false};
  uint64_t max_depth{1024};
  format_settings format;
  // The input is newline-delimited: each line one document.
  bool lines{false};
  // Threads for --lines; 0 until resolved to the processors this process
  // may use.
  uint64_t jobs{0};
  bool quiet{false};
  // format: to_json text instead of the formatter's layout.
  bool compact{false};
  // minify: parse each document before minifying it; get: parse each
  // document in full (else read it lazily). Cleared by --no-validate.
  bool validate_minify{true};
  // get: the pointer, and how its values are printed.
  std::string pointer;
  bool raw{false};
  bool missing_ok{false};
};

// Fills `out` from argv. On a usage error returns false with a one-line
// explanation in `error`.
bool parse_command_line(int argc, char** argv, cli_options& out, std::string& error);

const char* help_text();

}  // namespace tarnwick_cli

#endif
