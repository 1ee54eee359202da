// Baseline half of the haswell kernel: descriptor, factory and setters.
#include "haswell/implementation.h"

namespace tarnwick {
namespace haswell {

#include "generic/kernel_common-inl.h"

// The string block's compare operands (see string_block.h). Defined here,
// apart from the kernel's code, so that the compiler cannot fold the loads
// back into splats built from immediates.
alignas(32) extern const uint8_t string_block_backslashes[32] = {
    '\\', '\\', '\\', '\\', '\\', '\\', '\\', '\\', '\\', '\\', '\\', '\\', '\\', '\\', '\\', '\\',
    '\\', '\\', '\\', '\\', '\\', '\\', '\\', '\\', '\\', '\\', '\\', '\\', '\\', '\\', '\\', '\\',
};
alignas(32) extern const uint8_t string_block_quotes[32] = {
    '"', '"', '"', '"', '"', '"', '"', '"', '"', '"', '"', '"', '"', '"', '"', '"',
    '"', '"', '"', '"', '"', '"', '"', '"', '"', '"', '"', '"', '"', '"', '"', '"',
};

}  // namespace haswell
}  // namespace tarnwick
