#ifndef TARNWICK_TESTS_RELIABILITY_FAILING_ALLOCATOR_H
#define TARNWICK_TESTS_RELIABILITY_FAILING_ALLOCATOR_H

// This test program replaces the global operator new and delete (every
// form, the non-throwing ones included) with counting versions. While armed
// with n, the n-th allocation of the process fails: the throwing forms throw
// std::bad_alloc, the non-throwing forms return null. Only that one fails;
// later ones succeed again. Disarmed, they are plain malloc and free.
//
// This reaches every allocation the library makes, the parser core's
// non-throwing ones and the formatter's standard containers alike, so a
// loop over n = 1, 2, ... until the armed operation no longer reaches n
// covers every allocation point of the operation.

#include <cstdint>

namespace tarnwick_reliability {

void arm_failure(uint64_t n) noexcept;
// Disarms; true when the armed allocation was reached (and failed).
bool disarm_failure() noexcept;
// Allocations counted since the last arming.
uint64_t allocations_counted() noexcept;
// Bytes asked for since the last arming (arm with 0 to measure without
// failing anything).
uint64_t bytes_counted() noexcept;
// Arms with nothing to fail: counts allocations and bytes only.
void start_counting() noexcept;
void stop_counting() noexcept;

}  // namespace tarnwick_reliability

#endif
