// The fallback kernel's routines: portable scalar code.
#include "fallback/implementation.h"

#include "fallback/kernel_open.h"
#include "fallback/stage1-inl.h"
#include "fallback/utf8-inl.h"
#include "fallback/string_block.h"
#include "generic/string_parsing-inl.h"
#include "generic/number_parsing-inl.h"
#include "generic/stage2-inl.h"
#include "generic/number_entry-inl.h"
#include "fallback/minify-inl.h"
#include "fallback/kernel_close.h"
