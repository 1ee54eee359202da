#ifndef TARNWICK_GENERIC_SHARED_TABLES_H
#define TARNWICK_GENERIC_SHARED_TABLES_H

// Declarations of the constant tables that every kernel reads. Each is defined
// once in a .cpp of src/generic/.

#endif
