// Baseline half of the icelake kernel: descriptor, factory and setters.
#include "icelake/implementation.h"

namespace tarnwick {
namespace icelake {

#include "generic/kernel_common-inl.h"

// The string block's compare operands (see string_block.h). Defined here,
// apart from the kernel's code, so that the compiler cannot fold the loads
// back into splats built from immediates.
alignas(64) extern const uint8_t string_block_backslashes[64] = {
    '\\', '\\', '\\', '\\', '\\', '\\', '\\', '\\', '\\', '\\', '\\', '\\', '\\', '\\', '\\', '\\',
    '\\', '\\', '\\', '\\', '\\', '\\', '\\', '\\', '\\', '\\', '\\', '\\', '\\', '\\', '\\', '\\',
    '\\', '\\', '\\', '\\', '\\', '\\', '\\', '\\', '\\', '\\', '\\', '\\', '\\', '\\', '\\', '\\',
    '\\', '\\', '\\', '\\', '\\', '\\', '\\', '\\', '\\', '\\', '\\', '\\', '\\', '\\', '\\', '\\',
};
alignas(64) extern const uint8_t string_block_quotes[64] = {
    '"', '"', '"', '"', '"', '"', '"', '"', '"', '"', '"', '"', '"', '"', '"', '"',
    '"', '"', '"', '"', '"', '"', '"', '"', '"', '"', '"', '"', '"', '"', '"', '"',
    '"', '"', '"', '"', '"', '"', '"', '"', '"', '"', '"', '"', '"', '"', '"', '"',
    '"', '"', '"', '"', '"', '"', '"', '"', '"', '"', '"', '"', '"', '"', '"', '"',
};

}  // namespace icelake
}  // namespace tarnwick
