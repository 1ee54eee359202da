// validate, format, minify and get: each input as one document, as lines
// (--lines) or as a stream of documents (--stream).
#include <string>

#include "commands.h"
#include "lines.h"
#include "records.h"
#include "tarnwick/error_location.h"

namespace tarnwick_cli {

// Runs the document commands over each input in turn and gathers one exit status. The options send
// an input down one of three paths: split into lines, read as a stream of documents, or loaded
// whole. The whole path loads the input, has the worker fill a text buffer, writes that buffer,
// and only then turns the verdict into a message and a status.
int run_stream(const cli_options& options, const std::string& path, output_sink& out);

namespace {

// Line of the first byte that is not whitespace: where a document starts.
size_t first_line(const char* text, size_t size) {
  size_t at = 0;
  while (at < size && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r'))
    ++at;
  return tarnwick::locate(text, size, at).line;
}

int run_whole(const cli_options& options, const std::string& path, record_worker& worker,
              input_buffer& input, std::string& text, output_sink& out) {
  // Minifying without validation never reaches the parser, so its 32-bit size limit does not
  // apply.
  const bool text_only = options.command == command_kind::minify && !options.validate_minify;
  if (!load_input(path, text_only ? UINT64_MAX : parse_size_limit, input)) return exit_failure;
  text.clear();
  const record_outcome o = worker.process_padded(input.padded(), text);
  out.write(text);
  const std::string name = display_name(path);
  switch (o.verdict) {
    case record_verdict::ok: return exit_ok;
    case record_verdict::invalid:
      // SIZE_MAX marks a fault without a position, as the unvalidated minifier reports for an
      // unclosed string.
      if (o.offset == SIZE_MAX) {
        diagnose(path, "%s", tarnwick::error_message(o.code));
      } else {
        std::fprintf(stderr, "%s:%zu:%zu: %s\n", name.c_str(), o.at.line, o.at.column,
                     describe_fault(o.code, input.data(), input.size(), o.offset).c_str());
      }
      return exit_invalid;
    case record_verdict::missing:
      if (options.missing_ok) return exit_ok;
      std::fprintf(stderr, "%s:%zu: %s\n", name.c_str(), first_line(input.data(), input.size()),
                   tarnwick::error_message(o.code));
      return exit_invalid;
    case record_verdict::failure:
      diagnose(path, "%s", tarnwick::error_message(o.code));
      return exit_failure;
  }
  return exit_failure;
}

}  // namespace

int run_records(const cli_options& options, output_sink& out) {
  int status = exit_ok;
  record_worker worker(options);
  // A whole input's formatted text goes out as it is produced.
  direct_spill spill(out);
  // Only run_whole uses this worker; run_stream builds its own worker and spill.
  worker.set_spill(&spill);
  input_buffer input;
  std::string text;
  for (const std::string& path : input_paths(options)) {
    int earned;
    if (options.lines) {
      earned = run_lines(options, path, out);
    } else if (options.stream) {
      earned = run_stream(options, path, out);
    } else {
      earned = run_whole(options, path, worker, input, text, out);
    }
    // A bad input does not end the loop: later inputs are still processed, unless the output
    // itself has failed.
    status = worse(status, earned);
    if (out.failed()) {
      out.flush();
      report_write_failure(out);
      return exit_failure;
    }
  }
  return status;
}

}  // namespace tarnwick_cli
