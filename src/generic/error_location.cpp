// Error location: the line and column of a byte offset, computed when a host
// asks for it, so that parsing never counts lines.

#include "tarnwick/error_location.h"

#include <cstring>

namespace tarnwick {

text_location locate(const char* buf, size_t len, size_t offset) noexcept {
  if (offset > len) offset = len;
  size_t line = 1;
  size_t line_start = 0;
  size_t at = 0;
  while (at < offset) {
    const void* feed = std::memchr(buf + at, '\n', offset - at);
    if (feed == nullptr) break;
    at = static_cast<size_t>(static_cast<const char*>(feed) - buf) + 1;
    ++line;
    line_start = at;
  }
  return text_location{line, offset - line_start + 1};
}

}  // namespace tarnwick
