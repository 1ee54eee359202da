#ifndef TARNWICK_NEON_IMPLEMENTATION_H
#define TARNWICK_NEON_IMPLEMENTATION_H

#include "generic/kernel_prelude.h"

namespace tarnwick {
namespace neon {

constexpr std::string_view kernel_name_text{"neon"};
constexpr std::string_view kernel_description_text{"ARM Advanced SIMD (64-bit)"};
// Advanced SIMD is part of every aarch64 processor: the kernel runs
// everywhere, and PMULL is looked up at run time instead of required.
constexpr uint32_t kernel_mask_bits = isa_neon;
constexpr bool is_vector_kernel = true;

#include "generic/kernel_declarations-inl.h"

// Whether the prefix XOR of stage 1 and the minifier uses PMULL (carry-less
// multiplication), else a portable shift-and-XOR ladder. Set from the
// processor's hardware capabilities before main; false, the safe answer,
// until then. Tests flip it to run both forms on one processor.
extern bool prefix_xor_uses_pmull;

// The kernel's prefix XOR as stage 1 computes it, for tests.
uint64_t prefix_xor_for_test(uint64_t bits) noexcept;

}  // namespace neon
}  // namespace tarnwick

#endif
