// The haswell kernel's vector routines: the generic bodies compiled for its
// instruction sets, under its own namespace and symbols.
#include "haswell/implementation.h"
#include "haswell/intrinsics.h"

#include "haswell/kernel_open.h"
#include "haswell/simd.h"
#include "haswell/string_block.h"
#include "haswell/minify_layer.h"
#include "generic/vector_kernel-inl.h"
#include "haswell/kernel_close.h"
