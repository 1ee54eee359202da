// Baseline half of the neon kernel: descriptor, factory and setters, and
// the PMULL switch of the prefix XOR.
#include "neon/implementation.h"

#include "foundation/isa_detection.h"

namespace tarnwick {
namespace neon {

bool prefix_xor_uses_pmull = (internal::detect_supported_instruction_sets() & isa_pmull) != 0;

#include "generic/kernel_common-inl.h"

}  // namespace neon
}  // namespace tarnwick
