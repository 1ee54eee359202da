#ifndef TARNWICK_FOUNDATION_ALLOCATION_H
#define TARNWICK_FOUNDATION_ALLOCATION_H

#include <cstddef>
#include <cstdint>
#include <new>

#include "tarnwick/export.h"

namespace tarnwick {
namespace internal {

// Test hook: when armed with n > 0, the n-th following allocation made
// through new_array fails (and the hook disarms). 0 disarms. Not for
// production use; costs one relaxed atomic load per allocation.
TARNWICK_API void fail_nth_allocation(uint64_t n) noexcept;
// Number of allocations that went through new_array since the last arming.
TARNWICK_API uint64_t allocations_since_armed() noexcept;
TARNWICK_API bool allocation_hook_says_fail() noexcept;

// Non-throwing array allocation; null on failure, also when the byte size of
// `count` elements would not fit in size_t.
template <typename T>
T* new_array(size_t count) noexcept {
  if (count > SIZE_MAX / sizeof(T)) return nullptr;
  if (allocation_hook_says_fail()) return nullptr;
  return new (std::nothrow) T[count];
}

template <typename T, typename... Args>
T* new_object(Args&&... args) noexcept {
  if (allocation_hook_says_fail()) return nullptr;
  return new (std::nothrow) T(static_cast<Args&&>(args)...);
}

}  // namespace internal
}  // namespace tarnwick

#endif
