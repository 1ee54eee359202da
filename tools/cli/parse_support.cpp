/*
 * Runs one parser over whole inputs or streams of documents and turns each result into an error,
 * its offsets and a root element. The parser is built with the session and shared by both ways of
 * parsing. Its error offset is therefore read right after a failed step, before another step can
 * replace it.
 */
#include "parse_support.h"

#include "tarnwick/parser.h"

namespace tarnwick_cli {

namespace {

// 1024 levels give a limit of 1025; at the top of the range the limit stays SIZE_MAX, since adding
// one would wrap to 0.
size_t depth_limit(uint64_t levels) {
  return levels >= SIZE_MAX ? SIZE_MAX : static_cast<size_t>(levels) + 1;
}

}  // namespace

struct parse_session::state {
  explicit state(const cli_options& options)
      // The parser's limit counts one more than the levels it accepts; the
      // option names the deepest nesting accepted.
      : parser(static_cast<size_t>(parse_size_limit), depth_limit(options.max_depth)) {
    parser.set_keep_big_integers(options.big_integers);
  }
  tarnwick::parser parser;
};

parse_session::parse_session(const cli_options& options) : state_(new state(options)) {}
// Defaulted here, where state is a complete type, as unique_ptr needs to delete it.
parse_session::~parse_session() = default;

parsed parse_session::parse(const input_buffer& input) {
  const tarnwick::tarnwick_result<tarnwick::dom::element> r = state_->parser.parse(input.padded());
  return {r.error, r.error == tarnwick::SUCCESS ? 0 : state_->parser.error_offset(), 0, r.value};
}

void parse_session::parse_stream(const input_buffer& input,
                                 const std::function<bool(size_t, const parsed&)>& each) {
  tarnwick::document_stream stream = state_->parser.parse_stream(input.padded());
  size_t number = 0;
  for (auto it = stream.begin(); it != stream.end(); ++it) {
    const tarnwick::tarnwick_result<tarnwick::dom::element> r = *it;
    // Failed documents are counted too, so the number is the place in the stream.
    ++number;
    const parsed p{r.error, r.error == tarnwick::SUCCESS ? 0 : state_->parser.error_offset(),
                   it.current_offset(), r.value};
    if (!each(number, p)) break;
  }
}

bool is_failure_not_invalid(tarnwick::error_code error) {
  switch (error) {
    case tarnwick::CAPACITY:
    case tarnwick::MEMALLOC:
    case tarnwick::UNINITIALIZED:
    case tarnwick::UNSUPPORTED_ARCHITECTURE:
    case tarnwick::UNEXPECTED_ERROR:
    case tarnwick::OUT_OF_CAPACITY:
      return true;
    default:
      return false;
  }
}

}  // namespace tarnwick_cli
