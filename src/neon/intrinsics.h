// The neon kernel is compiled for aarch64 only (CMake builds src/neon/ there
// and the x86 kernel folders elsewhere): no NEON header on x86-64.
#if !defined(__aarch64__)
#error "the neon kernel is built for aarch64 only"
#endif
#include <arm_neon.h>
