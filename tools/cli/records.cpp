#include "records.h"

#include <cstdio>

#include "tarnwick/implementation.h"
#include "tarnwick/to_json.h"

namespace tarnwick_cli {

size_t parser_depth_limit(uint64_t levels) {
  // The parser's limit counts one more than the levels it accepts; the
  // option names the deepest nesting accepted.
  return levels >= SIZE_MAX ? SIZE_MAX : static_cast<size_t>(levels) + 1;
}

record_worker::record_worker(const cli_options& options)
    : options_(options),
      parser_(static_cast<size_t>(parse_size_limit), parser_depth_limit(options.max_depth)),
      format_(options.format) {
  parser_.set_keep_big_integers(options.big_integers);
}

namespace {

// Appends the minifier's text of [text, text + size) to `out`.
tarnwick::error_code append_minified(const char* text, size_t size, std::string& out) {
  const size_t at = out.size();
  // The minifier may write anywhere in the first `size` bytes.
  out.resize(at + size);
  size_t written = 0;
  const tarnwick::error_code rc = tarnwick::minify(text, size, &out[at], written);
  out.resize(rc == tarnwick::SUCCESS ? at + written : at);
  return rc;
}

}  // namespace

record_outcome record_worker::act(tarnwick::dom::element root, const char* text, size_t size,
                                  std::string& out) {
  record_outcome outcome;
  switch (options_.command) {
    case command_kind::format:
      if (options_.compact) {
        tarnwick::to_json(root, out);
      } else if (!format_.append(root, out, spill_)) {
        // The output failed: the caller sees it and stops.
        break;
      }
      out += '\n';
      break;
    case command_kind::minify: {
      const tarnwick::error_code rc = append_minified(text, size, out);
      if (rc != tarnwick::SUCCESS) {
        // The text parsed, so the minifier has no reason to refuse it.
        outcome.verdict = record_verdict::failure;
        outcome.code = rc;
        return outcome;
      }
      // Every document ends with a newline, as format and get end theirs:
      // two inputs minified one after the other stay two documents.
      out += '\n';
      break;
    }
    case command_kind::get: {
      const tarnwick::tarnwick_result<tarnwick::dom::element> found =
          root.at_pointer(options_.pointer);
      if (found.error != tarnwick::SUCCESS) {
        outcome.verdict = record_verdict::missing;
        outcome.code = found.error;
        return outcome;
      }
      if (options_.raw && found.value.is_string()) {
        out += found.value.as_string().value;
      } else {
        tarnwick::to_json(found.value, out);
      }
      out += '\n';
      break;
    }
    default: break;
  }
  return outcome;
}

record_outcome record_worker::after_parse(
    const tarnwick::tarnwick_result<tarnwick::dom::element>& r, const char* text, size_t size,
    std::string& out) {
  if (r.error == tarnwick::SUCCESS) return act(r.value, text, size, out);
  record_outcome outcome;
  outcome.code = r.error;
  if (is_failure_not_invalid(r.error)) {
    outcome.verdict = record_verdict::failure;
    return outcome;
  }
  outcome.verdict = record_verdict::invalid;
  outcome.offset = parser_.error_offset();
  outcome.at = parser_.error_location();
  return outcome;
}

record_outcome record_worker::process_text(const char* text, size_t size, std::string& out) {
  if (options_.command == command_kind::minify && !options_.validate_minify) {
    record_outcome outcome;
    const tarnwick::error_code rc = append_minified(text, size, out);
    if (rc != tarnwick::SUCCESS) {
      outcome.code = rc;
      outcome.verdict =
          rc == tarnwick::UNCLOSED_STRING ? record_verdict::invalid : record_verdict::failure;
      // The minifier keeps no position.
      outcome.offset = SIZE_MAX;
      return outcome;
    }
    out += '\n';
    return outcome;
  }
  return after_parse(parser_.parse(text, size), text, size, out);
}

record_outcome record_worker::process_padded(const tarnwick::padded_string& input,
                                             std::string& out) {
  if (options_.command == command_kind::minify && !options_.validate_minify)
    return process_text(input.data(), input.size(), out);
  return after_parse(parser_.parse(input), input.data(), input.size(), out);
}

std::string describe_fault(tarnwick::error_code code, const char* text, size_t size,
                           size_t offset) {
  std::string message = tarnwick::error_message(code);
  if (offset == SIZE_MAX) return message;
  message += " (found ";
  if (offset >= size) {
    message += "end of input";
  } else {
    const unsigned char c = static_cast<unsigned char>(text[offset]);
    char buf[16];
    if (c >= 0x20 && c < 0x7F) {
      std::snprintf(buf, sizeof buf, "'%c'", c);
    } else {
      std::snprintf(buf, sizeof buf, "byte 0x%02X", c);
    }
    message += buf;
  }
  message += ')';
  return message;
}

bool is_failure_not_invalid(tarnwick::error_code error) {
  switch (error) {
    case tarnwick::CAPACITY:
    case tarnwick::MEMALLOC:
    case tarnwick::UNINITIALIZED:
    case tarnwick::UNSUPPORTED_ARCHITECTURE:
    case tarnwick::UNEXPECTED_ERROR:
    case tarnwick::OUT_OF_CAPACITY: return true;
    default: return false;
  }
}

}  // namespace tarnwick_cli
