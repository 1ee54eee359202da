#ifndef TARNWICK_FOUNDATION_ISA_DETECTION_H
#define TARNWICK_FOUNDATION_ISA_DETECTION_H

#include <cstdint>

#include "tarnwick/export.h"

namespace tarnwick {
namespace internal {

// The processor facts that detection looks at, as read from the registers.
struct cpu_registers {
  uint32_t leaf1_ecx{0};
  uint64_t xcr0{0};  // meaningful only when leaf1_ecx has XSAVE and OSXSAVE
  uint32_t leaf7_ebx{0};
  uint32_t leaf7_ecx{0};
};

// Pure: the isa_flag mask for a given set of register values.
TARNWICK_API uint32_t instruction_sets_from_registers(const cpu_registers& regs) noexcept;

// Reads CPUID and XGETBV of the running processor. XGETBV and leaf 7 are
// read only where the earlier registers say it is safe to do so.
cpu_registers read_cpu_registers() noexcept;

// instruction_sets_from_registers(read_cpu_registers()); never cached.
TARNWICK_API uint32_t detect_supported_instruction_sets() noexcept;

}  // namespace internal
}  // namespace tarnwick

#endif
