#include "parse_support.h"

namespace tarnwick_cli {

struct parse_session::state {};

parse_session::parse_session(const cli_options&) : state_(new state) {}
parse_session::~parse_session() = default;

parsed parse_session::parse(const input_buffer&) {
  return {tarnwick::UNINITIALIZED, 0, 0, {}};
}

void parse_session::parse_stream(const input_buffer&,
                                 const std::function<bool(size_t, const parsed&)>& each) {
  each(1, parsed{tarnwick::UNINITIALIZED, 0, 0, {}});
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
