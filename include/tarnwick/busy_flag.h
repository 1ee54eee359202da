#ifndef TARNWICK_BUSY_FLAG_H
#define TARNWICK_BUSY_FLAG_H

/// \file
/// \brief The flag by which a parser refuses a second, concurrent parse
/// (PARSER_IN_USE) rather than let two threads write its buffers at once.

#include <atomic>

namespace tarnwick {
namespace internal {

/// Set for the length of one parse or one stream step. A parse that finds
/// it set returns PARSER_IN_USE and touches nothing of the parser. Costs one
/// atomic exchange and one store per parse. Moving a parser gives the new
/// one a clear flag: a parser is never moved while it parses.
class busy_flag {
 public:
  /// A clear flag.
  busy_flag() noexcept = default;
  /// A clear flag: the state of a parse does not move.
  busy_flag(busy_flag&&) noexcept {}
  /// Leaves this flag as it is.
  busy_flag& operator=(busy_flag&&) noexcept { return *this; }
  busy_flag(const busy_flag&) = delete;
  busy_flag& operator=(const busy_flag&) = delete;

  /// Sets the flag; false, with nothing changed, when it was already set.
  /// Acquires what the last release() published: the parser's buffers as
  /// the previous parse (on any thread) left them.
  bool try_acquire() noexcept { return !busy_.exchange(true, std::memory_order_acquire); }
  /// Clears the flag set by a successful try_acquire().
  void release() noexcept { busy_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> busy_{false};
};

}  // namespace internal
}  // namespace tarnwick

#endif
