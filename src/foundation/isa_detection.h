#ifndef TARNWICK_FOUNDATION_ISA_DETECTION_H
#define TARNWICK_FOUNDATION_ISA_DETECTION_H

#include <cstdint>

#include "tarnwick/export.h"

namespace tarnwick {
namespace internal {

#if defined(__aarch64__)

// Pure: the isa_flag mask for the hardware capability word that Linux
// reports (getauxval(AT_HWCAP)). Advanced SIMD (isa_neon) is always in it:
// every aarch64 processor has it and the compiler's baseline uses it.
TARNWICK_API uint32_t instruction_sets_from_hwcap(uint64_t hwcap) noexcept;

#else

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

#endif

// The mask of the running processor (from CPUID and XGETBV on x86-64, from
// the hardware capabilities on aarch64); never cached.
TARNWICK_API uint32_t detect_supported_instruction_sets() noexcept;

}  // namespace internal
}  // namespace tarnwick

#endif
