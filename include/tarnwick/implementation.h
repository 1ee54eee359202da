#ifndef TARNWICK_IMPLEMENTATION_H
#define TARNWICK_IMPLEMENTATION_H

/// \file
/// \brief The kernel descriptors, the list of kernels, the active-kernel
/// slot, and the minifier and UTF-8 validator of the active kernel.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "tarnwick/error.h"
#include "tarnwick/export.h"
#include "tarnwick/parser_implementation.h"

namespace tarnwick {

/// Instruction-set bits of a kernel's requirement mask.
enum isa_flag : uint32_t {
  isa_avx2 = 0x4,
  isa_sse42 = 0x8,
  isa_pclmulqdq = 0x10,
  isa_bmi1 = 0x20,
  isa_bmi2 = 0x40,
  isa_avx512f = 0x100,
  isa_avx512dq = 0x200,
  isa_avx512ifma = 0x400,
  isa_avx512pf = 0x800,
  isa_avx512er = 0x1000,
  isa_avx512cd = 0x2000,
  isa_avx512bw = 0x4000,
  isa_avx512vl = 0x8000,
  isa_avx512vbmi2 = 0x10000,
  isa_neon = 0x20000,   // aarch64: Advanced SIMD, present on every processor
  isa_pmull = 0x40000,  // aarch64: 64-bit carry-less multiplication (PMULL)
};

/// The constant descriptor of one kernel. Descriptors are process-wide static
/// objects and are never deleted, hence no virtual destructor. Every member
/// may be called from any thread.
class TARNWICK_API implementation {
 public:
  /// The kernel's name: "icelake", "haswell", "westmere" or "fallback" on
  /// x86-64, "neon" or "fallback" on aarch64.
  virtual std::string name() const { return std::string(kernel_name); }
  /// A one-line description of the processors the kernel is for.
  virtual std::string description() const { return std::string(kernel_description); }
  /// The isa_flag bits the kernel needs.
  virtual uint32_t required_instruction_sets() const { return instruction_set_mask; }
  /// Makes a parser object of this kernel with the given capacity and depth
  /// into `dst` (whose former object is destroyed, also on failure).
  /// MEMALLOC when memory runs out, CAPACITY above 0xFFFFFFFF bytes.
  virtual error_code create_dom_parser_implementation(
      size_t capacity, size_t max_depth,
      std::unique_ptr<internal::dom_parser_implementation>& dst) const noexcept = 0;
  /// Copies `buf` to `dst` without the whitespace outside strings; `dst`
  /// must hold `len` bytes. `dst_len` receives the length written.
  virtual error_code minify(const uint8_t* buf, size_t len, uint8_t* dst,
                            size_t& dst_len) const noexcept = 0;
  /// True when the `len` bytes at `buf` are valid UTF-8.
  virtual bool validate_utf8(const char* buf, size_t len) const noexcept = 0;

  /// True when every instruction set this kernel needs is present.
  bool supported_by_runtime_system() const;

 protected:
  /// A descriptor of the given name, description and instruction-set mask
  /// (isa_flag bits); made once per kernel, as a process-wide object.
  constexpr implementation(std::string_view name, std::string_view description,
                           uint32_t mask) noexcept
      : kernel_name(name), kernel_description(description), instruction_set_mask(mask) {}
  implementation(const implementation&) = delete;
  implementation& operator=(const implementation&) = delete;
  // Not virtual on purpose: descriptors are never destroyed through a pointer.
  ~implementation() = default;

 private:
  std::string_view kernel_name;
  std::string_view kernel_description;
  uint32_t instruction_set_mask;
};

namespace internal {

/// The compiled-in kernels, best first: icelake, haswell, westmere, fallback
/// on x86-64; neon, fallback on aarch64.
class TARNWICK_API available_implementation_list {
 public:
  available_implementation_list() noexcept = default;
  /// Number of compiled-in kernels.
  size_t size() const noexcept;
  /// The kernels in list order.
  const implementation* const* begin() const noexcept;
  /// One past the last kernel.
  const implementation* const* end() const noexcept;
  /// Exact, case-sensitive name lookup; null when no kernel has the name.
  const implementation* operator[](std::string_view name) const noexcept;
  /// First kernel in list order whose instruction sets are all present.
  const implementation* detect_best_supported() const noexcept;
};

/// The descriptor that stands in when no kernel can run: every operation
/// fails with UNSUPPORTED_ARCHITECTURE.
TARNWICK_API const implementation* get_unsupported_singleton();

}  // namespace internal

/// The list of compiled-in kernels (a process-wide object).
TARNWICK_API const internal::available_implementation_list& get_available_implementations();
/// The slot itself, so that callers load it at each use. It starts at a proxy
/// that picks the kernel on its first operation (TARNWICK_FORCE_IMPLEMENTATION,
/// else processor detection).
TARNWICK_API std::atomic<const implementation*>& get_active_implementation();
/// The portable kernel that every processor runs (fallback).
TARNWICK_API const implementation* builtin_implementation();

/// Removes whitespace outside strings with the active kernel. `dst` must hold
/// at least `len` bytes.
TARNWICK_API error_code minify(const char* buf, size_t len, char* dst, size_t& dst_len) noexcept;
/// True when the `len` bytes at `buf` are valid UTF-8 (active kernel).
TARNWICK_API bool validate_utf8(const char* buf, size_t len) noexcept;

}  // namespace tarnwick

#endif
