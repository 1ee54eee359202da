// The neon kernel's vector routines: the generic bodies compiled over the
// Advanced SIMD layer, under the kernel's own namespace and symbols.
#include "neon/implementation.h"
#include "neon/intrinsics.h"

#include "neon/kernel_open.h"
#include "neon/simd.h"
#include "neon/string_block.h"
#include "neon/minify_layer.h"
#include "neon/digit_layer.h"
#include "generic/vector_kernel-inl.h"

uint64_t prefix_xor_for_test(uint64_t bits) noexcept { return simd::prefix_xor(bits); }

#include "neon/kernel_close.h"
