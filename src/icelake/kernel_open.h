// Opens the icelake kernel: everything up to kernel_close.h is compiled for
// the AVX-512 sets it uses. Built with the portable AVX-512 layer
// (TARNWICK_EMULATE_AVX512), the kernel runs on haswell's sets instead.
// Include nothing from the standard library or src/foundation/ between the two.
#if defined(TARNWICK_EMULATE_AVX512)
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,bmi,bmi2,pclmul,popcnt"))), apply_to = function)
#elif defined(__GNUC__)
#pragma GCC push_options
#pragma GCC target("avx2,bmi,bmi2,pclmul,popcnt")
#endif
#else
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512dq,avx512cd,avx512bw,avx512vl,avx512vbmi2,avx2,bmi,bmi2,pclmul,popcnt"))), apply_to = function)
#elif defined(__GNUC__)
#pragma GCC push_options
#pragma GCC target("avx512f,avx512dq,avx512cd,avx512bw,avx512vl,avx512vbmi2,avx2,bmi,bmi2,pclmul,popcnt")
#endif
#endif

namespace tarnwick {
namespace icelake {
