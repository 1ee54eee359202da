// The counting operator new and delete of this test program (see
// failing_allocator.h), and a check that they do what the allocation-failure
// tests rely on.
#include "reliability/failing_allocator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace tarnwick_reliability {

namespace {

// Plain globals: the tests run on one thread, and an allocation made while
// armed on another thread would only be counted, not lost.
bool armed = false;
// Independent of armed: arm_failure leaves it alone, so a count begun with start_counting runs on
// until stop_counting.
bool counting = false;
// Stays set after disarm_failure; only the next arm_failure clears it.
bool fired = false;
uint64_t target = 0;
uint64_t counted = 0;
uint64_t bytes = 0;

// True when this allocation is the one to fail.
bool should_fail(size_t size) noexcept {
  // With both flags off the totals stand still, so they can be read after disarming or
  // stop_counting.
  if (!armed && !counting) return false;
  ++counted;
  bytes += size;
  // The count was raised just above, so targets are 1-based: with target 3 the calls see 1, 2 and
  // 3, and the third one fails.
  if (!armed || counted != target) return false;
  // Disarming here is what limits the failure to one allocation. Unless counting is set, it also
  // freezes the count at the target.
  armed = false;
  fired = true;
  return true;
}

void* allocate(size_t size, size_t alignment) noexcept {
  // malloc(0) may return null, which allocate_or_throw would report as std::bad_alloc although
  // memory is not short.
  if (size == 0) size = 1;
  // The forms without an alignment pass 0 and take this path. Larger alignments are powers of two
  // above the pointer size, as posix_memalign requires.
  if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
  void* p = nullptr;
  if (::posix_memalign(&p, alignment, size) != 0) return nullptr;
  return p;
}

void* allocate_or_throw(size_t size, size_t alignment) {
  // Decided before any memory is taken, so an injected failure has nothing to release.
  if (should_fail(size)) throw std::bad_alloc();
  void* p = allocate(size, alignment);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void* allocate_or_null(size_t size, size_t alignment) noexcept {
  if (should_fail(size)) return nullptr;
  return allocate(size, alignment);
}

}  // namespace

void arm_failure(uint64_t n) noexcept {
  counted = 0;
  bytes = 0;
  fired = false;
  target = n;
  // Zero leaves the allocator disarmed while the totals above are still reset, which
  // start_counting relies on.
  armed = n != 0;
}

bool disarm_failure() noexcept {
  armed = false;
  return fired;
}

uint64_t allocations_counted() noexcept { return counted; }
uint64_t bytes_counted() noexcept { return bytes; }

void start_counting() noexcept {
  // Must come first in a measurement: it clears the totals of an earlier one and drops any pending
  // failure.
  arm_failure(0);
  counting = true;
}

void stop_counting() noexcept { counting = false; }

}  // namespace tarnwick_reliability

using tarnwick_reliability::allocate_or_null;
using tarnwick_reliability::allocate_or_throw;

void* operator new(size_t size) { return allocate_or_throw(size, 0); }
void* operator new[](size_t size) { return allocate_or_throw(size, 0); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return allocate_or_null(size, 0); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return allocate_or_null(size, 0); }
void* operator new(size_t size, std::align_val_t al) {
  return allocate_or_throw(size, static_cast<size_t>(al));
}
void* operator new[](size_t size, std::align_val_t al) {
  return allocate_or_throw(size, static_cast<size_t>(al));
}
void* operator new(size_t size, std::align_val_t al, const std::nothrow_t&) noexcept {
  return allocate_or_null(size, static_cast<size_t>(al));
}
void* operator new[](size_t size, std::align_val_t al, const std::nothrow_t&) noexcept {
  return allocate_or_null(size, static_cast<size_t>(al));
}
// Memory from malloc and from posix_memalign is both released by free, so every form below can
// ignore its size and alignment.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using tarnwick_reliability::arm_failure;
using tarnwick_reliability::disarm_failure;

TEST(failing_allocator, fails_exactly_the_armed_allocation) {
  // Direct calls: unlike new-expressions, they cannot be elided.
  arm_failure(3);
  void* a = ::operator new(8, std::nothrow);
  void* b = ::operator new[](16, std::nothrow);
  // Third call since arming, counting the array form too, so this one returns null and the next
  // succeeds.
  void* c = ::operator new(8, std::nothrow);
  void* d = ::operator new(8, std::nothrow);
  const bool fired = disarm_failure();
  EXPECT_TRUE(fired);
  EXPECT_NE(a, nullptr);
  EXPECT_NE(b, nullptr);
  EXPECT_EQ(c, nullptr);
  EXPECT_NE(d, nullptr);
  ::operator delete(a);
  ::operator delete[](b);
  ::operator delete(d);
}

TEST(failing_allocator, throwing_forms_throw_and_disarmed_is_plain) {
  arm_failure(1);
  bool threw = false;
  try {
    void* p = ::operator new(64);
    ::operator delete(p);
  } catch (const std::bad_alloc&) {
    threw = true;
  }
  EXPECT_TRUE(disarm_failure());
  EXPECT_TRUE(threw);
  // A target the string cannot reach. The result below must be false, which also shows that arming
  // cleared the hit left by the first half.
  arm_failure(1000000);
  std::string s(100, 'x');
  EXPECT_FALSE(disarm_failure());
  EXPECT_EQ(s.size(), 100u);
}

}  // namespace
