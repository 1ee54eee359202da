#ifndef TARNWICK_GENERIC_STRING_TABLES_H
#define TARNWICK_GENERIC_STRING_TABLES_H

// Tables of the string unescaper, shared by every kernel; defined in
// string_tables.cpp.
#include <cstdint>

#include "tarnwick/unescape.h"

namespace tarnwick {
namespace internal {

// Indexed by the byte after a backslash: the byte the escape stands for, or 0
// when the escape is invalid. 'u' maps to 0 as well; \u escapes are decoded
// separately.
extern const uint8_t escape_replacement_table[256];

}  // namespace internal
}  // namespace tarnwick

#endif
