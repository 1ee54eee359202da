/*
 * Counts allocations and makes a chosen one fail, using two process-wide counters that arming
 * resets together.
 */
#include "foundation/allocation.h"

#include <atomic>

namespace tarnwick {
namespace internal {
namespace {
std::atomic<uint64_t> countdown{0};
std::atomic<uint64_t> counted{0};
}  // namespace

void fail_nth_allocation(uint64_t n) noexcept {
  counted.store(0, std::memory_order_relaxed);
  countdown.store(n, std::memory_order_relaxed);
}

uint64_t allocations_since_armed() noexcept { return counted.load(std::memory_order_relaxed); }

bool allocation_hook_says_fail() noexcept {
  counted.fetch_add(1, std::memory_order_relaxed);
  uint64_t left = countdown.load(std::memory_order_relaxed);
  if (left == 0) return false;
  // Armed with 2, the first call stores 1 and passes; the second finds 1, stores 0 and fails;
  // later calls pass.
  if (left == 1) {
    countdown.store(0, std::memory_order_relaxed);
    return true;
  }
  countdown.store(left - 1, std::memory_order_relaxed);
  return false;
}

}  // namespace internal
}  // namespace tarnwick
