/*
 * Gives the westmere namespace its own name, description and two-flag instruction mask, then
 * includes the shared declarations inside it, after those constants.
 */
#ifndef TARNWICK_WESTMERE_IMPLEMENTATION_H
#define TARNWICK_WESTMERE_IMPLEMENTATION_H

#include "generic/kernel_prelude.h"

namespace tarnwick {
namespace westmere {

constexpr std::string_view kernel_name_text{"westmere"};
constexpr std::string_view kernel_description_text{"Intel/AMD SSE4.2"};
constexpr uint32_t kernel_mask_bits = isa_sse42 | isa_pclmulqdq;
constexpr bool is_vector_kernel = true;

#include "generic/kernel_declarations-inl.h"

}  // namespace westmere
}  // namespace tarnwick

#endif
