/*
 * Describes the fallback kernel by constants, set ahead of the shared declarations included into
 * the same namespace.
 */
#ifndef TARNWICK_FALLBACK_IMPLEMENTATION_H
#define TARNWICK_FALLBACK_IMPLEMENTATION_H

#include "generic/kernel_prelude.h"

namespace tarnwick {
namespace fallback {

constexpr std::string_view kernel_name_text{"fallback"};
constexpr std::string_view kernel_description_text{"Generic fallback implementation"};
// No bit set means no instruction set is required.
constexpr uint32_t kernel_mask_bits = 0;
constexpr bool is_vector_kernel = false;

#include "generic/kernel_declarations-inl.h"

}  // namespace fallback
}  // namespace tarnwick

#endif
