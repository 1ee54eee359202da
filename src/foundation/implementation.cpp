/*
 * Chooses which kernel carries out the library's operations and forwards calls to it. One atomic
 * slot holds the active implementation and starts out pointing at a proxy. The first operation
 * through that proxy runs the selection, stores the result in the slot and repeats the call on it,
 * so later loads of the slot reach the chosen kernel directly. Selection takes the kernel named in
 * an environment variable if that is set, and otherwise the first list entry whose instruction
 * sets were all detected. When neither yields a runnable kernel, an object that refuses every
 * operation is used.
 */
#include <atomic>
#include <cstdlib>
#include <string>

#include "foundation/isa_detection.h"
#include "foundation/kernels.h"
#include "tarnwick/implementation.h"

namespace tarnwick {

// Masking out the detected bits leaves the missing ones: required 0b110 with detected 0b010 leaves
// 0b100, so the answer is false. A mask of 0 passes on any processor.
bool implementation::supported_by_runtime_system() const {
  const uint32_t required = required_instruction_sets();
  return (required & ~internal::detect_supported_instruction_sets()) == 0;
}

namespace internal {
namespace {

// Answers every operation with UNSUPPORTED_ARCHITECTURE (or false), touching
// none of its outputs.
class unsupported_implementation final : public implementation {
 public:
  constexpr unsupported_implementation() noexcept
      : implementation("unsupported", "Unsupported CPU (no detected SIMD instructions)", 0) {}
  error_code create_dom_parser_implementation(
      size_t, size_t, std::unique_ptr<internal::dom_parser_implementation>&) const noexcept final {
    return UNSUPPORTED_ARCHITECTURE;
  }
  error_code minify(const uint8_t*, size_t, uint8_t*, size_t&) const noexcept final {
    return UNSUPPORTED_ARCHITECTURE;
  }
  bool validate_utf8(const char*, size_t) const noexcept final { return false; }
};

// The kernels of this processor family, best first.
#if defined(__aarch64__)
constexpr size_t kernel_count = 2;
#else
// Must equal the number of entries in kernel_list for the same branch. A larger count would leave
// null pointers at the end, which the loops over the list dereference.
constexpr size_t kernel_count = 4;
#endif

const implementation* const* kernel_list() noexcept {
  // The order is the preference: detection stops at the first entry that fits, so a kernel placed
  // after a less demanding one would not be reached.
  static const implementation* const list[kernel_count] = {
#if defined(__aarch64__)
      &neon::get_implementation(),
#else
      &icelake::get_implementation(),
      &haswell::get_implementation(),
      &westmere::get_implementation(),
#endif
      &fallback::get_implementation(),
  };
  return list;
}

// Declared ahead because the class and the slot need each other: set_best writes the slot, and the
// slot's initial value is the address of the class's instance.
class detect_best_supported_implementation_on_first_use;
std::atomic<const implementation*>& active_slot() noexcept;

// Stands in the active slot until the first operation: that operation picks
// the kernel, stores it in the slot and is forwarded to it.
class detect_best_supported_implementation_on_first_use final : public implementation {
 public:
  constexpr detect_best_supported_implementation_on_first_use() noexcept
      : implementation("best_supported_detector",
                       "Detects the best supported implementation and sets it", 0) {}
  // Even asking for the name or the mask makes the choice and replaces the slot's content.
  std::string name() const final { return set_best()->name(); }
  std::string description() const final { return set_best()->description(); }
  uint32_t required_instruction_sets() const final {
    return set_best()->required_instruction_sets();
  }
  error_code create_dom_parser_implementation(
      size_t capacity, size_t max_depth,
      std::unique_ptr<internal::dom_parser_implementation>& dst) const noexcept final {
    return set_best()->create_dom_parser_implementation(capacity, max_depth, dst);
  }
  error_code minify(const uint8_t* buf, size_t len, uint8_t* dst,
                    size_t& dst_len) const noexcept final {
    return set_best()->minify(buf, len, dst, dst_len);
  }
  bool validate_utf8(const char* buf, size_t len) const noexcept final {
    return set_best()->validate_utf8(buf, len);
  }

  // The choice comes from the kernel list or is the unsupported object, never this proxy, so the
  // forwarded call does not return here. Threads racing on first use may each run the selection. A
  // caller that keeps a pointer to the proxy repeats the selection, and the store, on every call.
  const implementation* set_best() const noexcept {
    const implementation* choice = choose_implementation();
    std::atomic<const implementation*>& slot = active_slot();
    slot.exchange(choice, std::memory_order_seq_cst);
    return slot.load(std::memory_order_seq_cst);
  }
};

const detect_best_supported_implementation_on_first_use& proxy() noexcept {
  static const detect_best_supported_implementation_on_first_use instance;
  return instance;
}

// A function-local static is built on first call, so the slot is ready even for code that runs
// during static initialization elsewhere.
std::atomic<const implementation*>& active_slot() noexcept {
  static std::atomic<const implementation*> slot{&proxy()};
  return slot;
}

}  // namespace

const implementation* get_unsupported_singleton() {
  static const unsupported_implementation instance;
  return &instance;
}

size_t available_implementation_list::size() const noexcept { return kernel_count; }
const implementation* const* available_implementation_list::begin() const noexcept {
  return kernel_list();
}
const implementation* const* available_implementation_list::end() const noexcept {
  return kernel_list() + kernel_count;
}

// The match is exact and case-sensitive; null means that no kernel has the name.
const implementation* available_implementation_list::operator[](
    std::string_view name) const noexcept {
  for (const implementation* impl : *this) {
    // name() builds a string; allocation failure here would mean there is
    // no memory for anything, and the lookup is only run at selection.
    try {
      if (impl->name() == name) return impl;
    } catch (...) {
      return nullptr;
    }
  }
  return nullptr;
}

// Tests the required mask, not the executed one, so an emulated icelake is not picked
// automatically on a processor without its required sets, though it can still be forced by name.
const implementation* available_implementation_list::detect_best_supported() const noexcept {
  const uint32_t detected = detect_supported_instruction_sets();
  for (const implementation* impl : *this) {
    if ((impl->required_instruction_sets() & ~detected) == 0) return impl;
  }
  return get_unsupported_singleton();
}

uint32_t executed_instruction_sets(const implementation& impl) noexcept {
#if defined(TARNWICK_EMULATE_AVX512)
  if (&impl == &icelake::get_implementation()) {
    return haswell::get_implementation().required_instruction_sets();
  }
#endif
  return impl.required_instruction_sets();
}

bool can_run_on_this_processor(const implementation& impl) noexcept {
  return (executed_instruction_sets(impl) & ~detect_supported_instruction_sets()) == 0;
}

// A variable that is set always bypasses detection: an unknown name gives the unsupported object,
// not the best kernel.
const implementation* choose_implementation() noexcept {
  const char* forced = std::getenv("TARNWICK_FORCE_IMPLEMENTATION");
  if (forced == nullptr) return get_available_implementations().detect_best_supported();
  const implementation* named = get_available_implementations()[forced];
  if (named == nullptr) return get_unsupported_singleton();
  // A kernel this processor cannot execute would die on its first vector
  // instruction; it reports UNSUPPORTED_ARCHITECTURE instead.
  if (!can_run_on_this_processor(*named)) return get_unsupported_singleton();
  return named;
}

}  // namespace internal

const internal::available_implementation_list& get_available_implementations() {
  static const internal::available_implementation_list list;
  return list;
}

std::atomic<const implementation*>& get_active_implementation() {
  return internal::active_slot();
}

// Looked up once and kept, independent of the active slot and of the environment variable.
const implementation* builtin_implementation() {
  static const implementation* const builtin = get_available_implementations()["fallback"];
  return builtin;
}

// The slot is loaded once per call, so a concurrent change of kernel affects only later calls.
error_code minify(const char* buf, size_t len, char* dst, size_t& dst_len) noexcept {
  return get_active_implementation().load(std::memory_order_seq_cst)
      ->minify(reinterpret_cast<const uint8_t*>(buf), len, reinterpret_cast<uint8_t*>(dst),
               dst_len);
}

// With the unsupported object active this is false for valid text too, since a bool cannot carry
// the error code.
bool validate_utf8(const char* buf, size_t len) noexcept {
  return get_active_implementation().load(std::memory_order_seq_cst)->validate_utf8(buf, len);
}

}  // namespace tarnwick
