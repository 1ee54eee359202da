// The generic bodies of a vector kernel, in dependency order. Included by
// each vector kernel's kernel.cpp between kernel_open.h and kernel_close.h,
// after the kernel's simd.h.
#include "generic/utf8-inl.h"
#include "generic/stage1-inl.h"
#include "generic/string_parsing-inl.h"
#include "generic/number_parsing-inl.h"
#include "generic/stage2-inl.h"
#include "generic/number_entry-inl.h"
#include "generic/minify-inl.h"
