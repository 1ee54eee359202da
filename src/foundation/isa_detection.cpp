#include "foundation/isa_detection.h"

#include "tarnwick/implementation.h"

#if defined(__aarch64__)
#include <sys/auxv.h>
#endif

namespace tarnwick {
namespace internal {

#if defined(__aarch64__)

namespace {
// The bits of Linux's AT_HWCAP word for aarch64.
constexpr uint64_t hwcap_pmull = 1u << 4;
}  // namespace

uint32_t instruction_sets_from_hwcap(uint64_t hwcap) noexcept {
  uint32_t mask = isa_neon;
  if (hwcap & hwcap_pmull) mask |= isa_pmull;
  return mask;
}

uint32_t detect_supported_instruction_sets() noexcept {
  return instruction_sets_from_hwcap(getauxval(AT_HWCAP));
}

#else

namespace {

constexpr uint32_t leaf1_ecx_pclmulqdq = 1u << 1;
constexpr uint32_t leaf1_ecx_sse42 = 1u << 20;
constexpr uint32_t leaf1_ecx_xsave = 1u << 26;
constexpr uint32_t leaf1_ecx_osxsave = 1u << 27;
constexpr uint64_t xcr0_ymm_upper = 1u << 2;
constexpr uint64_t xcr0_avx512_state = 0xE0;  // opmask, upper zmm halves, zmm16-31

void cpuid(uint32_t leaf, uint32_t subleaf, uint32_t out[4]) noexcept {
  uint32_t a, b, c, d;
  __asm__ __volatile__("cpuid" : "=a"(a), "=b"(b), "=c"(c), "=d"(d) : "a"(leaf), "c"(subleaf));
  out[0] = a;
  out[1] = b;
  out[2] = c;
  out[3] = d;
}

uint64_t xgetbv0() noexcept {
  uint32_t lo, hi;
  // Spelled as bytes so that no target flag is needed to assemble it.
  __asm__ __volatile__(".byte 0x0f, 0x01, 0xd0" : "=a"(lo), "=d"(hi) : "c"(0));
  return (static_cast<uint64_t>(hi) << 32) | lo;
}

}  // namespace

uint32_t instruction_sets_from_registers(const cpu_registers& regs) noexcept {
  uint32_t mask = 0;
  // Without SSE4.2 nothing else is looked at: such a processor gets the
  // scalar kernel whatever it may also have.
  if ((regs.leaf1_ecx & leaf1_ecx_sse42) == 0) return 0;
  mask |= isa_sse42;
  if (regs.leaf1_ecx & leaf1_ecx_pclmulqdq) mask |= isa_pclmulqdq;

  if ((regs.leaf1_ecx & leaf1_ecx_xsave) == 0 || (regs.leaf1_ecx & leaf1_ecx_osxsave) == 0) {
    return mask;
  }
  if ((regs.xcr0 & xcr0_ymm_upper) == 0) return mask;

  // BMI1/BMI2 are reported only with the 256-bit state enabled: the kernel
  // that uses them needs AVX2 anyway.
  if (regs.leaf7_ebx & (1u << 5)) mask |= isa_avx2;
  if (regs.leaf7_ebx & (1u << 3)) mask |= isa_bmi1;
  if (regs.leaf7_ebx & (1u << 8)) mask |= isa_bmi2;

  if ((regs.xcr0 & xcr0_avx512_state) != xcr0_avx512_state) return mask;

  struct bit_to_flag {
    uint32_t bit;
    uint32_t flag;
  };
  static constexpr bit_to_flag ebx_bits[] = {
      {16, isa_avx512f},  {17, isa_avx512dq}, {21, isa_avx512ifma}, {26, isa_avx512pf},
      {27, isa_avx512er}, {28, isa_avx512cd}, {30, isa_avx512bw},   {31, isa_avx512vl},
  };
  for (const bit_to_flag& b : ebx_bits) {
    if (regs.leaf7_ebx & (1u << b.bit)) mask |= b.flag;
  }
  if (regs.leaf7_ecx & (1u << 6)) mask |= isa_avx512vbmi2;
  return mask;
}

cpu_registers read_cpu_registers() noexcept {
  cpu_registers regs;
  uint32_t r[4];
  cpuid(0, 0, r);
  const uint32_t max_leaf = r[0];
  cpuid(1, 0, r);
  regs.leaf1_ecx = r[2];
  // XGETBV faults unless the operating system enabled it (OSXSAVE).
  if ((regs.leaf1_ecx & leaf1_ecx_xsave) && (regs.leaf1_ecx & leaf1_ecx_osxsave)) {
    regs.xcr0 = xgetbv0();
  }
  if (max_leaf >= 7) {
    cpuid(7, 0, r);
    regs.leaf7_ebx = r[1];
    regs.leaf7_ecx = r[2];
  }
  return regs;
}

uint32_t detect_supported_instruction_sets() noexcept {
  return instruction_sets_from_registers(read_cpu_registers());
}

#endif

}  // namespace internal
}  // namespace tarnwick
