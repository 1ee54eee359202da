/*
 * Gives the icelake namespace its own name, description and mask of ten instruction-set flags,
 * then includes the shared declarations inside that namespace so their names stay separate from
 * another kernel's.
 */
#ifndef TARNWICK_ICELAKE_IMPLEMENTATION_H
#define TARNWICK_ICELAKE_IMPLEMENTATION_H

#include "generic/kernel_prelude.h"

namespace tarnwick {
namespace icelake {

constexpr std::string_view kernel_name_text{"icelake"};
constexpr std::string_view kernel_description_text{"Intel/AMD AVX512"};
constexpr uint32_t kernel_mask_bits = isa_avx2 | isa_pclmulqdq | isa_bmi1 | isa_bmi2 | isa_avx512f | isa_avx512dq | isa_avx512cd | isa_avx512bw | isa_avx512vl | isa_avx512vbmi2;
constexpr bool is_vector_kernel = true;

#include "generic/kernel_declarations-inl.h"

}  // namespace icelake
}  // namespace tarnwick

#endif
