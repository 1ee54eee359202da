#ifndef TARNWICK_GENERIC_BUSY_SCOPE_H
#define TARNWICK_GENERIC_BUSY_SCOPE_H

#include "tarnwick/busy_flag.h"

namespace tarnwick {
namespace internal {

// Holds a parser's busy flag for one parse or stream step, whatever path
// the step leaves by. When acquired() is false another thread is parsing
// with the same parser: the caller returns PARSER_IN_USE at once and
// writes nothing of the parser, not even its error offset.
class busy_scope {
 public:
  explicit busy_scope(busy_flag& flag) noexcept : flag_(flag), acquired_(flag.try_acquire()) {}
  ~busy_scope() {
    if (acquired_) flag_.release();
  }
  busy_scope(const busy_scope&) = delete;
  busy_scope& operator=(const busy_scope&) = delete;
  bool acquired() const noexcept { return acquired_; }

 private:
  busy_flag& flag_;
  const bool acquired_;
};

}  // namespace internal
}  // namespace tarnwick

#endif
