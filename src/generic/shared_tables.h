#ifndef TARNWICK_GENERIC_SHARED_TABLES_H
#define TARNWICK_GENERIC_SHARED_TABLES_H

// The constant tables that every kernel reads, each defined once in a .cpp of
// src/generic/ and declared extern there.
#include "generic/number_tables.h"
#include "generic/string_tables.h"

#endif
