#ifndef TARNWICK_FOUNDATION_KERNELS_H
#define TARNWICK_FOUNDATION_KERNELS_H

#include <cstdint>

#include "tarnwick/export.h"
#include "tarnwick/implementation.h"

namespace tarnwick {
#if defined(__aarch64__)
namespace neon {
const tarnwick::implementation& get_implementation() noexcept;
}
#else
namespace icelake {
const tarnwick::implementation& get_implementation() noexcept;
}
namespace haswell {
const tarnwick::implementation& get_implementation() noexcept;
}
namespace westmere {
const tarnwick::implementation& get_implementation() noexcept;
}
#endif
namespace fallback {
const tarnwick::implementation& get_implementation() noexcept;
}

namespace internal {

// The instruction sets a kernel's code actually executes in this build. Equal
// to its required mask, except for icelake built with the portable AVX-512
// layer, which runs on haswell's instruction sets.
TARNWICK_API uint32_t executed_instruction_sets(const implementation& impl) noexcept;

// Whether this processor can run the kernel's code in this build.
TARNWICK_API bool can_run_on_this_processor(const implementation& impl) noexcept;

// The choice that a first use would make now (environment, else detection).
// Exposed so that tests can exercise the selection without touching the slot.
TARNWICK_API const implementation* choose_implementation() noexcept;

}  // namespace internal
}  // namespace tarnwick

#endif
