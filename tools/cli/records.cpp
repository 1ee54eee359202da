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
      lazy_parser_(static_cast<size_t>(parse_size_limit), parser_depth_limit(options.max_depth)),
      format_(options.format) {
  parser_.set_keep_big_integers(options.big_integers);
  lazy_parser_.set_keep_big_integers(options.big_integers);
}

namespace {

// Whether `text` is an integer that to_json writes as it stands: an
// optional minus and 1 to 18 digits without a leading zero (so it fits in
// 64 bits and its tape form is written back digit for digit; "-0" and
// longer integers take the full parse).
bool is_short_integer(std::string_view text) {
  size_t i = !text.empty() && text[0] == '-' ? 1 : 0;
  const size_t digits = text.size() - i;
  if (digits == 0 || digits > 18 || (text[i] == '0' && (digits > 1 || i == 1))) return false;
  for (; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i] - '0') > 9) return false;
  }
  return true;
}

// Appends the minifier's text of [text, text + size) to `out`.
tarnwick::error_code append_minified(const char* text, size_t size, std::string& out) {
  const size_t at = out.size();
  // The minifier may write anywhere in the first `size` bytes.
  out.resize(at + size);
  size_t written = 0;
  const tarnwick::error_code rc = tarnwick::minify(text, size, &out[at], written);
  // Cut back to what was written: with 10 bytes already in out, the 8 bytes of {"a": 1} grow it to
  // 18, and 7 written leave 17. On an error out returns to its former length, so no partial text
  // is left.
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
  // Checked before the position is read, because these errors do not point at a byte of the text.
  if (is_failure_not_invalid(r.error)) {
    outcome.verdict = record_verdict::failure;
    return outcome;
  }
  outcome.verdict = record_verdict::invalid;
  outcome.offset = parser_.error_offset();
  outcome.at = parser_.error_location();
  return outcome;
}

record_outcome record_worker::lazy_fault(tarnwick::error_code code) {
  record_outcome outcome;
  outcome.code = code;
  if (is_failure_not_invalid(code)) {
    outcome.verdict = record_verdict::failure;
    return outcome;
  }
  outcome.verdict = record_verdict::invalid;
  outcome.offset = lazy_parser_.error_offset();
  outcome.at = lazy_parser_.error_location();
  return outcome;
}

namespace {

// Lookup results that say the document has no value at the pointer, as the
// element view names them.
bool is_missing(tarnwick::error_code code) {
  return code == tarnwick::NO_SUCH_FIELD || code == tarnwick::INDEX_OUT_OF_BOUNDS ||
         code == tarnwick::INCORRECT_TYPE || code == tarnwick::SCALAR_DOCUMENT_AS_VALUE ||
         code == tarnwick::INVALID_JSON_POINTER || code == tarnwick::INVALID_URI_FRAGMENT;
}

}  // namespace

record_outcome record_worker::get_lazily(
    const tarnwick::tarnwick_result<tarnwick::lazy::document>& doc, const char* text, size_t size,
    std::string& out) {
  if (doc.error != tarnwick::SUCCESS) return lazy_fault(doc.error);
  const size_t at = out.size();
  const tarnwick::tarnwick_result<tarnwick::lazy::value> found =
      doc.value.at_pointer(options_.pointer);
  if (found.error != tarnwick::SUCCESS) {
    // A lookup that misses in a document whose rest is sound is a missing
    // value; any other fault makes the document invalid.
    const tarnwick::error_code rest = doc.value.at_end();
    if (!is_missing(found.error)) return lazy_fault(found.error);
    if (rest != tarnwick::SUCCESS) return lazy_fault(rest);
    record_outcome outcome;
    outcome.verdict = record_verdict::missing;
    outcome.code =
        found.error == tarnwick::SCALAR_DOCUMENT_AS_VALUE ? tarnwick::INCORRECT_TYPE : found.error;
    return outcome;
  }
  const auto type = found.value.type();
  if (type.error != tarnwick::SUCCESS) return lazy_fault(type.error);
  if (options_.raw && type.value == tarnwick::dom::json_type::string) {
    const auto s = found.value.as_string();
    if (s.error != tarnwick::SUCCESS) return lazy_fault(s.error);
    out += s.value;
  } else {
    const auto source = found.value.source();
    if (source.error != tarnwick::SUCCESS) return lazy_fault(source.error);
    // A string without escapes and a short integer are written as they
    // stand, once the lazy reader has checked them: to_json writes the same
    // bytes (the line's stage 1 left no control byte or bad UTF-8 in the
    // string, so it needs no escape). Any other value is parsed in full,
    // so that it is written exactly as the element view writes it (and
    // checked as strictly).
    const std::string_view written = source.value;
    if (type.value == tarnwick::dom::json_type::string && written.size() >= 2 &&
        written.find('\\') == std::string_view::npos) {
      if (found.value.as_string().error == tarnwick::SUCCESS) {
        out += written;
        return finish_lazily(doc, at, out);
      }
    } else if (type.value == tarnwick::dom::json_type::number && is_short_integer(written)) {
      if (found.value.get<int64_t>().error == tarnwick::SUCCESS) {
        out += written;
        return finish_lazily(doc, at, out);
      }
    }
    const auto element = parser_.parse(source.value.data(), source.value.size());
    if (element.error != tarnwick::SUCCESS) {
      // The document is invalid: the full parse says where, as get does
      // without the option.
      const auto whole = parser_.parse(text, size);
      if (whole.error != tarnwick::SUCCESS) return after_parse(whole, text, size, out);
      return after_parse(element, text, size, out);
    }
    tarnwick::to_json(element.value, out);
  }
  return finish_lazily(doc, at, out);
}

record_outcome record_worker::finish_lazily(
    const tarnwick::tarnwick_result<tarnwick::lazy::document>& doc, size_t at, std::string& out) {
  // The rest of the document: balance, and nothing after the root.
  const tarnwick::error_code rest = doc.value.at_end();
  if (rest != tarnwick::SUCCESS) {
    out.resize(at);
    return lazy_fault(rest);
  }
  out += '\n';
  return record_outcome();
}

record_outcome record_worker::process_text(const char* text, size_t size, std::string& out,
                                           bool room_after) {
  if (options_.command == command_kind::get && !options_.validate_minify) {
    return get_lazily(room_after ? lazy_parser_.parse_in_place(text, size)
                                 : lazy_parser_.parse(text, size),
                      text, size, out);
  }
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
  if (options_.command == command_kind::get && !options_.validate_minify)
    return get_lazily(lazy_parser_.parse(input), input.data(), input.size(), out);
  return after_parse(parser_.parse(input), input.data(), input.size(), out);
}

std::string describe_fault(tarnwick::error_code code, const char* text, size_t size,
                           size_t offset) {
  std::string message = tarnwick::error_message(code);
  if (offset == SIZE_MAX) return message;
  message += " (found ";
  // A fault may lie just past the text: "[1," has size 3, and offset 3 is reported as the end of
  // input instead of being read.
  if (offset >= size) {
    message += "end of input";
  } else {
    // Unsigned, so that a byte such as 0xC3 is not sign-extended and prints as two hex digits.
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
    // A code not listed above is blamed on the input, so a new library error about memory or state
    // must be added to the list.
    default: return false;
  }
}

}  // namespace tarnwick_cli
