/*
 * Gives the haswell kernel its name, description, instruction-set mask and vector flag, then pulls
 * the shared declarations into the same namespace.
 */
#ifndef TARNWICK_HASWELL_IMPLEMENTATION_H
#define TARNWICK_HASWELL_IMPLEMENTATION_H

#include "generic/kernel_prelude.h"

namespace tarnwick {
namespace haswell {

constexpr std::string_view kernel_name_text{"haswell"};
constexpr std::string_view kernel_description_text{"Intel/AMD AVX2"};
// In simd.h, prefix_xor needs the carry-less multiply, and trailing_zeros and clear_lowest_bit
// need BMI1.
constexpr uint32_t kernel_mask_bits = isa_avx2 | isa_pclmulqdq | isa_bmi1 | isa_bmi2;
constexpr bool is_vector_kernel = true;

#include "generic/kernel_declarations-inl.h"

}  // namespace haswell
}  // namespace tarnwick

#endif
