#ifndef TARNWICK_GENERIC_KERNEL_PRELUDE_H
#define TARNWICK_GENERIC_KERNEL_PRELUDE_H

// Everything a kernel's code may use from outside its own namespace. It is
// included before a kernel opens its instruction-set bracket, so that nothing
// here is compiled with kernel flags.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "foundation/allocation.h"
#include "generic/shared_tables.h"
#include "generic/stream_rules.h"
#include "tarnwick/dom.h"
#include "tarnwick/error.h"
#include "tarnwick/implementation.h"
#include "tarnwick/numbers.h"
#include "tarnwick/parser_implementation.h"

#endif
