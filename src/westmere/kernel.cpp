// The westmere kernel's vector routines: the generic bodies compiled for its
// instruction sets, under its own namespace and symbols.
#include "westmere/implementation.h"
#include "westmere/intrinsics.h"

#include "westmere/kernel_open.h"
#include "westmere/simd.h"
#include "westmere/string_block.h"
#include "westmere/minify_layer.h"
#include "generic/vector_kernel-inl.h"
#include "westmere/kernel_close.h"
