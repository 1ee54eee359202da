/*
 * Turns the argument vector into a cli_options value, or into one line of error text for the
 * caller to print. Two constant tables drive the work: one maps command words to kinds, the other
 * gives each option its value type, the commands it applies to and an id. parse_command_line reads
 * the arguments once to sort them into command, pointer, files and pending options, then converts
 * and stores the options once the command is known, and last tests combinations. The helpers
 * before it report failure by returning false and print nothing. The help text at the end is
 * written by hand, so a change to the tables has to be repeated there.
 */
#include "options.h"

#include "tarnwick/error.h"
#include "tarnwick/parser.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tarnwick_cli {

namespace {

struct command_name {
  const char* name;
  command_kind kind;
};

// Searched by name while parsing and by kind in name_of. command_kind::none has no entry, so it
// can stand for a word that matched nothing.
constexpr command_name commands[] = {
    {"validate", command_kind::validate}, {"format", command_kind::format},
    {"minify", command_kind::minify},     {"get", command_kind::get},
    {"index", command_kind::index},
    {"kernels", command_kind::kernels},   {"bench", command_kind::bench},
};

// Which commands an option applies to; giving it to another command is a
// usage error rather than silently ignored.
enum applies : uint32_t {
  // One bit per command, so an option's commands form a mask that a single AND can test. bit_of
  // has to give the same bit for each kind.
  to_validate = 1u << 0,
  to_format = 1u << 1,
  to_minify = 1u << 2,
  to_get = 1u << 3,
  to_index = 1u << 4,
  to_kernels = 1u << 5,
  to_bench = 1u << 6,
  // The seven bits above added up: 1 + 2 + 4 + 8 + 16 + 32 + 64 = 127 = 0x7F. An eighth command
  // needs this widened, or options meant for every command would be refused for it.
  to_all = 0x7F,
  to_parsing = to_validate | to_format | to_minify | to_get | to_bench,
  // The commands that read documents one after another.
  to_records = to_validate | to_format | to_minify | to_get,
};

// The kind none gives 0, which overlaps no mask; parse_command_line returns before asking about
// it.
uint32_t bit_of(command_kind kind) {
  switch (kind) {
    case command_kind::validate: return to_validate;
    case command_kind::format: return to_format;
    case command_kind::minify: return to_minify;
    case command_kind::get: return to_get;
    case command_kind::index: return to_index;
    case command_kind::kernels: return to_kernels;
    case command_kind::bench: return to_bench;
    case command_kind::none: break;
  }
  return 0;
}

// Used in both passes: first to decide whether an option consumes the next argument, then to pick
// the conversion and check for its text.
enum class value_kind { none, count, fraction, name };

struct option_entry {
  const char* name;
  value_kind value;
  uint32_t commands;
  int id;
};

// These ids are only compared in switches and tests, never used as an index, so their order need
// not follow option_table.
enum option_id {
  opt_kernel,
  opt_stream,
  opt_big_integers,
  opt_max_depth,
  opt_line_length,
  opt_inline_length,
  opt_inline_depth,
  opt_compact_depth,
  opt_indent,
  opt_no_tables,
  opt_table_min_rows,
  opt_table_similarity,
  opt_no_compact,
  opt_items_per_row,
  opt_no_pad_brackets,
  opt_no_space_after_colon,
  opt_no_space_after_comma,
  opt_lines,
  opt_jobs,
  opt_quiet,
  opt_tables,
  opt_compact_output,
  opt_no_validate,
  opt_raw,
  opt_missing_ok,
};

constexpr uint32_t to_formatting = to_format | to_bench;

// A new count option also needs a case in apply_count, and a new valueless one a case in
// apply_flag: both ignore ids they don't know, so the option would be accepted and do nothing.
// Name and fraction options are stored without looking at the id, so a second option of either
// kind needs a branch in parse_command_line.
constexpr option_entry option_table[] = {
    {"--kernel", value_kind::name, to_all, opt_kernel},
    {"--stream", value_kind::none, to_records, opt_stream},
    {"--lines", value_kind::none, to_records, opt_lines},
    {"--jobs", value_kind::count, to_records, opt_jobs},
    {"--quiet", value_kind::none, to_records, opt_quiet},
    {"--big-integers", value_kind::none, to_parsing, opt_big_integers},
    {"--max-depth", value_kind::count, to_parsing, opt_max_depth},
    {"--line-length", value_kind::count, to_formatting, opt_line_length},
    {"--inline-length", value_kind::count, to_formatting, opt_inline_length},
    {"--inline-depth", value_kind::count, to_formatting, opt_inline_depth},
    {"--compact-depth", value_kind::count, to_formatting, opt_compact_depth},
    {"--indent", value_kind::count, to_formatting, opt_indent},
    {"--tables", value_kind::none, to_formatting, opt_tables},
    {"--no-tables", value_kind::none, to_formatting, opt_no_tables},
    {"--table-min-rows", value_kind::count, to_formatting, opt_table_min_rows},
    {"--table-similarity", value_kind::fraction, to_formatting, opt_table_similarity},
    {"--no-compact", value_kind::none, to_formatting, opt_no_compact},
    {"--items-per-row", value_kind::count, to_formatting, opt_items_per_row},
    {"--no-pad-brackets", value_kind::none, to_formatting, opt_no_pad_brackets},
    {"--no-space-after-colon", value_kind::none, to_formatting, opt_no_space_after_colon},
    {"--no-space-after-comma", value_kind::none, to_formatting, opt_no_space_after_comma},
    {"--compact", value_kind::none, to_format, opt_compact_output},
    {"--no-validate", value_kind::none, to_minify | to_get, opt_no_validate},
    {"--raw", value_kind::none, to_get, opt_raw},
    {"--missing-ok", value_kind::none, to_get, opt_missing_ok},
};

const char* name_of(command_kind kind) {
  for (const command_name& c : commands)
    if (c.kind == kind) return c.name;
  return "?";
}

// A decimal count: digits only, no sign, fits 64 bits.
bool parse_count(const std::string& text, uint64_t& value) {
  // UINT64_MAX has 20 digits, so longer text is refused before the loop. Leading zeros count
  // towards the length: 21 characters are refused even if they spell 1.
  if (text.empty() || text.size() > 20) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests for overflow before multiplying, since unsigned arithmetic would wrap unnoticed. With
    // v = 1844674407370955161, the digit 5 passes and gives UINT64_MAX exactly; the digit 6 lowers
    // the bound to 1844674407370955160 and is refused.
    if (v > (UINT64_MAX - digit) / 10) return false;
    v = v * 10 + digit;
  }
  // Written only on success, so a refused text leaves the caller's variable as it was.
  value = v;
  return true;
}

// A share between 0 and 1 inclusive: a threshold of 80 meant as 80 % would
// otherwise silently switch tables off.
bool parse_fraction(const std::string& text, double& value) {
  if (text.empty()) return false;
  // strtod would also take leading blanks, a sign, "inf" or "nan"; asking for a digit or a point
  // first keeps those out.
  const char first = text[0];
  if (!(first == '.' || (first >= '0' && first <= '9'))) return false;
  // strtod reports a range error through errno and doesn't clear it on success, so a value left by
  // an earlier call would look like a failure here.
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // The end pointer must reach the end of the text: "80%" stops at the percent sign, and "."
  // converts nothing and stops at the start. Both are refused here, while "80" gets through to the
  // range test below.
  if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(v)) return false;
  if (v < 0.0 || v > 1.0) return false;
  value = v;
  return true;
}

// Stores a count that the caller has already range-checked where a limit applies. Each formatter
// setting also raises its bit in f.set, which records that a value was given even if it equals the
// default, as with --indent 4. The depth and job limits lie outside the formatter settings and
// have no bit.
void apply_count(cli_options& out, int id, uint64_t v) {
  format_settings& f = out.format;
  switch (id) {
    case opt_max_depth: out.max_depth = v; break;
    case opt_jobs: out.jobs = v; break;
    case opt_line_length: f.line_length_limit = v; f.set |= set_line_length; break;
    case opt_inline_length: f.inline_length_limit = v; f.set |= set_inline_length; break;
    case opt_inline_depth: f.inline_depth_limit = v; f.set |= set_inline_depth; break;
    case opt_compact_depth: f.compact_element_depth_limit = v; f.set |= set_compact_depth; break;
    case opt_indent: f.indent_width = v; f.set |= set_indent; break;
    case opt_table_min_rows: f.table_min_rows = v; f.set |= set_table_min_rows; break;
    case opt_items_per_row: f.compact_items_per_row = v; f.set |= set_items_per_row; break;
    default: break;
  }
}

// Plain assignments, made in command-line order, so the later of two opposites wins: --tables
// --no-tables ends with tables off.
void apply_flag(cli_options& out, int id) {
  format_settings& f = out.format;
  switch (id) {
    case opt_stream: out.stream = true; break;
    case opt_big_integers: out.big_integers = true; break;
    case opt_no_tables: f.use_tables = false; break;
    case opt_tables: f.use_tables = true; break;
    case opt_lines: out.lines = true; break;
    case opt_quiet: out.quiet = true; break;
    case opt_compact_output: out.compact = true; break;
    case opt_no_validate: out.validate_minify = false; break;
    case opt_raw: out.raw = true; break;
    case opt_missing_ok: out.missing_ok = true; break;
    case opt_no_compact: f.use_compact_arrays = false; break;
    case opt_no_pad_brackets: f.pad_brackets = false; break;
    case opt_no_space_after_colon: f.space_after_colon = false; break;
    case opt_no_space_after_comma: f.space_after_comma = false; break;
    default: break;
  }
}

// A pointer whose text is malformed is a usage error, found once here
// rather than on every record. The library checks the text before taking
// any step, so a lookup on a scalar tells a malformed pointer from a
// well-formed one.
bool check_pointer(const std::string& text, std::string& why) {
  tarnwick::parser parser;
  const auto root = parser.parse("null", 4);
  const auto found = root.at_pointer(text);
  // Only these two codes mean that the text itself is malformed. A well-formed pointer such as /a
  // also fails on null, but with a different code, and is accepted.
  if (found.error == tarnwick::INVALID_JSON_POINTER ||
      found.error == tarnwick::INVALID_URI_FRAGMENT) {
    why = tarnwick::error_message(found.error);
    return false;
  }
  return true;
}

}  // namespace

// Returns true with out filled, or false with error set; after a failure out may be partly filled.
// A help or version request skips the checks of the second pass but not those of the first:
// "format --max-depth 0 --help" succeeds, while "--help --bogus" is still an unknown option.
bool parse_command_line(int argc, char** argv, cli_options& out, std::string& error) {
  out = cli_options{};
  // Options are collected first and checked against the command afterwards,
  // so that `tarnwick --kernel fallback validate` and
  // `tarnwick validate --kernel fallback` mean the same.
  struct given {
    // Points into option_table, which lives as long as the program, so the pointer stays valid
    // while the vector grows.
    const option_entry* entry;
    std::string value;
  };
  // Keeps command-line order and repeats, so when an option is given twice the last value is the
  // one that remains.
  std::vector<given> options;
  bool options_done = false;
  bool have_command = false;
  // A separate flag is needed because the empty string is a valid pointer, naming the whole
  // document, and so can't mean that none was given.
  bool have_pointer = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Only the first "--" is consumed. Later arguments are positional even if they start with a
    // dash, and so is a second "--".
    if (!options_done && arg == "--") {
      options_done = true;
      continue;
    }
    // The length test lets a lone "-" through as a positional argument, which is how standard
    // input is named, and keeps an empty argument from being taken for an option.
    if (!options_done && arg.size() > 1 && arg[0] == '-') {
      if (arg == "-h" || arg == "--help") {
        out.show_help = true;
        continue;
      }
      if (arg == "--version") {
        out.show_version = true;
        continue;
      }
      std::string value;
      // Tells "--kernel=" with an empty value from "--kernel" with its value in the next argument.
      // Testing value.empty() instead would make the first form swallow the argument after it.
      bool inline_value = false;
      const size_t eq = arg.find('=');
      // Splits at the first equals sign, so a value may contain more of them. For --indent=2 the
      // sign is at index 8: the value becomes "2" and arg is cut to "--indent". The value has to
      // be copied out before the cut.
      if (arg.compare(0, 2, "--") == 0 && eq != std::string::npos) {
        value = arg.substr(eq + 1);
        arg.resize(eq);
        inline_value = true;
      }
      const option_entry* entry = nullptr;
      // Names must match in full; abbreviations are not recognised.
      for (const option_entry& s : option_table)
        if (arg == s.name) entry = &s;
      if (entry == nullptr) {
        error = "unknown option '" + arg + "'";
        return false;
      }
      if (entry->value == value_kind::none) {
        if (inline_value) {
          error = "option '" + arg + "' takes no value";
          return false;
        }
      } else if (!inline_value) {
        if (i + 1 >= argc) {
          error = "option '" + arg + "' needs a value";
          return false;
        }
        // The next argument is taken whatever it looks like, and the increment keeps the loop from
        // reading it again. "--indent --tables" therefore takes "--tables" as the width, which the
        // second pass refuses as not a whole number.
        value = argv[++i];
      }
      options.push_back({entry, value});
      continue;
    }
    // The first positional argument after get is the pointer and the rest are files, so "get /a
    // x.json" stores /a here and x.json below.
    if (have_command && out.command == command_kind::get && !have_pointer) {
      out.pointer = arg;
      have_pointer = true;
      continue;
    }
    if (!have_command) {
      for (const command_name& c : commands)
        if (arg == c.name) out.command = c.kind;
      if (out.command == command_kind::none) {
        // Once help or version has been requested, an unknown word is passed over. Order matters:
        // "--help foo" shows the help, but "foo --help" fails at foo.
        if (out.show_help || out.show_version) continue;
        error = "unknown command '" + arg + "'";
        return false;
      }
      have_command = true;
      continue;
    }
    out.files.push_back(arg);
  }
  if (out.show_help || out.show_version) return true;
  if (out.command == command_kind::none) {
    error = "no command given";
    return false;
  }
  for (const given& g : options) {
    const option_entry& entry = *g.entry;
    // For example, --raw carries only the get bit, 8, and format is 2; 8 & 2 is 0, so "format
    // --raw" is refused.
    if ((entry.commands & bit_of(out.command)) == 0) {
      error = std::string("option '") + entry.name + "' does not apply to '" +
              name_of(out.command) + "'";
      return false;
    }
    switch (entry.value) {
      case value_kind::none:
        apply_flag(out, entry.id);
        break;
      case value_kind::name:
        // An empty kernel name must not be stored: choose_kernel reads it as no option given and
        // would turn to the environment variable instead.
        if (g.value.empty()) {
          error = std::string("option '") + entry.name + "' needs a value";
          return false;
        }
        // Whether such a kernel exists and can run here is decided later, in choose_kernel.
        out.kernel = g.value;
        break;
      case value_kind::count: {
        uint64_t v = 0;
        if (!parse_count(g.value, v)) {
          error = std::string("option '") + entry.name + "' needs a whole number, not '" +
                  g.value + "'";
          return false;
        }
        // Zero is refused along with values above the limit, and the limit in the message comes
        // from the same constant as the test.
        if (entry.id == opt_max_depth && (v == 0 || v > max_depth_levels)) {
          error = "option '--max-depth' needs a depth from 1 to " +
                  std::to_string(max_depth_levels);
          return false;
        }
        // Zero has to be refused here because a jobs value of 0 stands for an absent option in the
        // --lines check further down.
        if (entry.id == opt_jobs && (v == 0 || v > max_jobs)) {
          error = "option '--jobs' needs a count from 1 to " + std::to_string(max_jobs);
          return false;
        }
        apply_count(out, entry.id, v);
        break;
      }
      case value_kind::fraction: {
        double v = 0;
        if (!parse_fraction(g.value, v)) {
          error = std::string("option '") + entry.name + "' needs a number from 0 to 1, not '" +
                  g.value + "'";
          return false;
        }
        out.format.table_key_similarity = v;
        out.format.set |= set_table_similarity;
        break;
      }
    }
  }
  // The combination checks wait until the options have been applied, so the order in which they
  // were given doesn't matter.
  if (out.lines && out.stream) {
    error = "options '--lines' and '--stream' exclude each other";
    return false;
  }
  if (out.jobs != 0 && !out.lines) {
    error = "option '--jobs' needs '--lines'";
    return false;
  }
  // --no-validate clears validate_minify for get as well as minify, so this refuses the pair for
  // both commands.
  if (!out.validate_minify && out.stream) {
    error = "option '--no-validate' does not apply to '--stream', which parses to find the documents";
    return false;
  }
  if (out.command == command_kind::get) {
    if (!have_pointer) {
      error = "'get' needs a POINTER";
      return false;
    }
    std::string why;
    // Checked before any input is opened, so a malformed pointer gives one usage error however
    // many files are named.
    if (!check_pointer(out.pointer, why)) {
      error = "invalid JSON pointer '" + out.pointer + "': " + why;
      return false;
    }
  }
  if (out.command == command_kind::kernels && !out.files.empty()) {
    error = "'kernels' takes no file";
    return false;
  }
  // Unlike the commands that read standard input when no file is named, bench requires an explicit
  // argument.
  if (out.command == command_kind::bench && out.files.empty()) {
    error = "'bench' needs at least one FILE";
    return false;
  }
  return true;
}

// Returns a string literal, so the caller frees nothing. The raw literal ends at the first closing
// parenthesis followed directly by a double quote, so the text must not contain that pair.
// Defaults and limits in it are typed out, not taken from constants: a change to max_depth_levels,
// for instance, would update the error message but not this text.
const char* help_text() {
  return R"(Usage: tarnwick COMMAND [OPTIONS] [FILE ...]
       tarnwick get [OPTIONS] POINTER [FILE ...]

Validates, formats, minifies, queries and indexes JSON. With no FILE, or
where FILE is -, reads standard input. Messages go to standard error only.

Commands:
  validate   Parse each input. Prints nothing for a valid one; for an invalid
             one prints NAME:LINE:COLUMN: MESSAGE (found WHAT) on standard
             error (LINE and COLUMN from 1, COLUMN in bytes; WHAT is the
             byte at that place, or end of input).
  format     Write each document as indented, human-oriented JSON followed
             by one newline. Lossless: members keep their order and
             duplicates, and nothing is added (tables only with --tables).
  minify     Write each document with the whitespace outside strings
             removed, followed by one newline. The document must parse
             first (--no-validate skips that and only checks that strings
             are closed).
  get        Print the value at the JSON Pointer POINTER ("" is the whole
             document, /a/0 the first element of member "a", #/a the URI
             fragment form) as compact JSON, one line per document. A
             document without that value prints nothing and is reported as
             NAME:LINE: NO_SUCH_FIELD: ... (or INDEX_OUT_OF_BOUNDS,
             INCORRECT_TYPE) on standard error.
  index      Print the byte offset of every structural character, one per
             line (inputs of at most 4294967295 bytes); with several inputs
             each line starts with NAME:.
  kernels    List the kernels: name, whether this processor can run it, and
             description; the active one is marked with '*'.
  bench      For each FILE and each kernel this processor can run, measure
             the throughput of UTF-8 validation, structural indexing, full
             parsing, minifying and formatting; a table on standard output,
             progress on standard error.

Common options:
  --kernel NAME      Use kernel NAME (icelake, haswell, westmere, fallback on
                     x86-64; neon, fallback on aarch64), like
                     TARNWICK_FORCE_IMPLEMENTATION. A name that is unknown
                     or that this processor cannot run is an error.
  --lines            validate, format, minify, get: the input is
                     newline-delimited JSON, each line one document (blank
                     lines are skipped). A bad line is reported as
                     NAME:LINE:COLUMN: MESSAGE and skipped; the rest is still
                     processed. Any input size, read in chunks.
  --jobs N           With --lines: parse on N threads (default: the
                     processors this process may use). Output and messages
                     come in input order, exactly as with --jobs 1.
  --stream           validate, format, minify, get: the input is a sequence
                     of documents that may span lines, each handled on its
                     own; format, minify and get write one per line. An
                     error reads NAME:LINE:COLUMN: document K: MESSAGE, K
                     counting documents from 1, and ends the input. Any
                     input size, read in chunks.
  --quiet            No progress line. The progress line appears only when
                     standard error is a terminal, CI is not set, and a
                     --lines or --stream input is larger than 256 MiB.
  --big-integers     Keep integers beyond 64 bits as their text instead of
                     rejecting them.
  --max-depth N      Deepest nesting of arrays and objects accepted, an
                     empty innermost one included (default 1024, at most
                     2147483647).
  -h, --help         Show this text and exit.
  --version          Show the version and exit.

Get options:
  --raw              Print a string's content unescaped, without quotes.
  --missing-ok       A document without the value is not reported, and
                     does not change the exit status.

Minify and get options:
  --no-validate      minify: do not parse: remove whitespace as text,
                     faster; only an unclosed string is reported. get: read
                     each document only as far as POINTER needs (the value
                     found is parsed in full, the rest checked for balance
                     and trailing content only): faster, and the same
                     output for a valid document.

Format options (format, bench); each sets one formatter setting:
  --compact               format: compact JSON text instead (no whitespace)
  --tables                use_tables = true: align arrays of similar
                          objects as tables, which fills in missing members
                          with null, orders members by column and drops
                          duplicate keys (off by default)
  --no-tables             use_tables = false (the default)
  --line-length N         line_length_limit (default 120)
  --inline-length N       inline_length_limit (default 80)
  --inline-depth N        inline_depth_limit (default 2)
  --compact-depth N       compact_element_depth_limit (default 1)
  --indent N              indent_width (default 4)
  --table-min-rows N      table_min_rows (default 3)
  --table-similarity X    table_key_similarity, 0 to 1 (default 0.8)
  --no-compact            use_compact_arrays = false
  --items-per-row N       compact_items_per_row (default 10)
  --no-pad-brackets       pad_brackets = false
  --no-space-after-colon  space_after_colon = false
  --no-space-after-comma  space_after_comma = false
Options may also be written --name=VALUE; -- ends the options.

Exit status:
  0  every input is valid and every write succeeded
  1  some input, line or document is not valid JSON, or (get) lacks the
     value (the others are still processed)
  2  usage error, an input that cannot be read or is too large, memory
     exhausted, or a failed write
A closed output pipe ends the tool quietly through SIGPIPE, as other
filters do.

Examples:
  tarnwick format --indent 2 examples/sample.json
  tarnwick validate *.json && echo all valid
  tarnwick validate --lines --jobs 8 events.ndjson
  tarnwick get --lines --raw /user/screen_name tweets.ndjson | sort | uniq -c
  curl -s https://example.org/events | tarnwick minify --stream > events.ndjson
)";
}

}  // namespace tarnwick_cli
