/* Structural indexing through plain C calls. Valid C99 and C++. */
#ifndef TARNWICK_STAGE1_H
#define TARNWICK_STAGE1_H

#include <stdint.h>

#include "tarnwick/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque: one parser object of the kernel active at creation. */
typedef struct tarnwick_stage1_context tarnwick_stage1_context;

/* Null when the context cannot be made (out of memory, or no usable kernel). */
TARNWICK_API tarnwick_stage1_context* tarnwick_stage1_create(uint32_t capacity);

/* Indexes buf[offset, offset + len) and writes each structural position, plus
   offset, to out. Returns 0, an error code 1 to 32, -1 for a null or empty
   context, or -2 when out_capacity is smaller than the number of positions.
   out and out_count are written only on success. The window needs no
   padding. */
TARNWICK_API int32_t tarnwick_stage1_run(tarnwick_stage1_context* ctx, const uint8_t* buf,
                                         uint32_t offset, uint32_t len, uint32_t* out,
                                         uint32_t out_capacity, uint32_t* out_count);

/* Null is ignored. */
TARNWICK_API void tarnwick_stage1_destroy(tarnwick_stage1_context* ctx);

/* A constant text for any code. */
TARNWICK_API const char* tarnwick_stage1_error_message(int32_t code);

#ifdef __cplusplus
}
#endif

#endif
