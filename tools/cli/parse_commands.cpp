// `validate`, `format` and `minify --stream`: the commands that parse.
#include <memory>
#include <new>
#include <string>

#include "commands.h"
#include "format_support.h"
#include "parse_support.h"
#include "tarnwick/implementation.h"

namespace tarnwick_cli {

namespace {

enum class parse_action { validate, format, minify };

// Reports a failed document on standard error and returns the status it
// earns. Inside a stream the message names the document's number.
int report(const std::string& path, const input_buffer& input, const parsed& result,
           size_t document_number) {
  const char* message = tarnwick::error_message(result.error);
  if (is_failure_not_invalid(result.error)) {
    diagnose(path, "%s", message);
    return exit_failure;
  }
  const text_position at = locate(input.data(), input.size(), result.error_offset);
  const std::string name = display_name(path);
  if (document_number == 0) {
    std::fprintf(stderr, "%s:%llu:%llu: %s\n", name.c_str(),
                 static_cast<unsigned long long>(at.line),
                 static_cast<unsigned long long>(at.column), message);
  } else {
    std::fprintf(stderr, "%s:%llu:%llu: document %llu: %s\n", name.c_str(),
                 static_cast<unsigned long long>(at.line),
                 static_cast<unsigned long long>(at.column),
                 static_cast<unsigned long long>(document_number), message);
  }
  return exit_invalid;
}

// Minifies input[start, end) and writes it. The minifier drops the
// whitespace between documents, so the range may run up to the next
// document's start.
bool write_minified(const input_buffer& input, size_t start, size_t end, output_sink& out,
                    std::unique_ptr<char[]>& scratch, size_t& scratch_size) {
  const size_t len = end - start;
  if (scratch_size < len) {
    scratch.reset(new (std::nothrow) char[len]);
    scratch_size = scratch ? len : 0;
    if (!scratch) return false;
  }
  size_t minified_len = 0;
  if (tarnwick::minify(input.data() + start, len, scratch.get(), minified_len) !=
      tarnwick::SUCCESS)
    return false;
  out.write(scratch.get(), minified_len);
  return true;
}

int run_parsing(const cli_options& options, output_sink& out, parse_action action) {
  int status = exit_ok;
  parse_session session(options);
  formatter format(options.format);
  input_buffer input;
  std::unique_ptr<char[]> scratch;
  size_t scratch_size = 0;
  for (const std::string& path : input_paths(options)) {
    if (!load_input(path, parse_size_limit, input)) {
      status = worse(status, exit_failure);
      continue;
    }
    if (!options.stream) {
      const parsed result = session.parse(input);
      if (result.error != tarnwick::SUCCESS) {
        status = worse(status, report(path, input, result, 0));
        continue;
      }
      if (action == parse_action::format) {
        format.write(result.root, out);
        out.put('\n');
      }
    } else {
      // A document is minified once the next one has been found (or the
      // input has ended): its text runs up to the next document's start.
      bool pending = false;
      size_t pending_start = 0;
      session.parse_stream(input, [&](size_t number, const parsed& result) {
        if (action == parse_action::minify && pending) {
          pending = false;
          if (!write_minified(input, pending_start, result.document_start, out, scratch,
                              scratch_size)) {
            complain("%s: cannot minify document %llu", display_name(path).c_str(),
                     static_cast<unsigned long long>(number - 1));
            status = worse(status, exit_failure);
          } else {
            out.put('\n');
          }
        }
        if (result.error != tarnwick::SUCCESS) {
          status = worse(status, report(path, input, result, number));
          return !out.failed();
        }
        if (action == parse_action::format) {
          format.write(result.root, out);
          out.put('\n');
        } else if (action == parse_action::minify) {
          pending = true;
          pending_start = result.document_start;
        }
        return !out.failed();
      });
      if (pending) {
        if (!write_minified(input, pending_start, input.size(), out, scratch, scratch_size)) {
          complain("%s: cannot minify the last document", display_name(path).c_str());
          status = worse(status, exit_failure);
        } else {
          out.put('\n');
        }
      }
    }
    if (out.failed()) {
      report_write_failure(out);
      return exit_failure;
    }
  }
  return status;
}

}  // namespace

int run_validate(const cli_options& options, output_sink& out) {
  return run_parsing(options, out, parse_action::validate);
}

int run_format(const cli_options& options, output_sink& out) {
  return run_parsing(options, out, parse_action::format);
}

int run_minify_stream(const cli_options& options, output_sink& out) {
  return run_parsing(options, out, parse_action::minify);
}

}  // namespace tarnwick_cli
