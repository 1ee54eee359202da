// The icelake kernel's vector routines: the generic bodies compiled for its
// instruction sets, under its own namespace and symbols.
#include "icelake/implementation.h"
#include "icelake/intrinsics.h"

#include "icelake/kernel_open.h"
#include "icelake/simd.h"
#include "icelake/string_block.h"
#include "generic/vector_kernel-inl.h"
#include "icelake/kernel_close.h"
