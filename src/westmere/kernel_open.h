// Opens the westmere kernel: everything up to kernel_close.h is compiled for
// sse4.2,pclmul,popcnt. Include nothing from the standard library or src/foundation/
// between the two.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("sse4.2,pclmul,popcnt"))), apply_to = function)
#elif defined(__GNUC__)
#pragma GCC push_options
#pragma GCC target("sse4.2,pclmul,popcnt")
#endif

namespace tarnwick {
namespace westmere {
