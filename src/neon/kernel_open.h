// Opens the neon kernel. Advanced SIMD is baseline on aarch64; the bracket
// adds the crypto extension (AES), which holds the 64-bit carry-less multiply
// (PMULL), so that the prefix XOR can use it. PMULL runs only behind
// prefix_xor_uses_pmull, which the processor's hardware capabilities set.
// Include nothing from the standard library or src/foundation/ between this
// and kernel_close.h.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("aes"))), apply_to = function)
#elif defined(__GNUC__)
#pragma GCC push_options
#pragma GCC target("+crypto")
#endif

namespace tarnwick {
namespace neon {
