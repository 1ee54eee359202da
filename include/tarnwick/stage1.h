/// \file
/// \brief Structural indexing through four plain C functions.
///
/// For a host that needs only the positions of the structural characters of a
/// JSON buffer: every operator outside strings (`[ ] { } : ,`), the opening
/// quote of every string, and the first byte of every other scalar. The
/// header is valid C99 and C++; no exception and no C++ type crosses it.
///
/// \code{.c}
/// tarnwick_stage1_context* ctx = tarnwick_stage1_create(0);  /* grows on demand */
/// uint32_t positions[64], count;
/// int32_t rc = tarnwick_stage1_run(ctx, (const uint8_t*)"[1, 2]", 0, 6, positions, 64, &count);
/// /* rc == 0, count == 5, positions: 0 1 2 4 5 */
/// if (rc != 0) fprintf(stderr, "%s\n", tarnwick_stage1_error_message(rc));
/// tarnwick_stage1_destroy(ctx);
/// \endcode
///
/// Threads: a context is used by one thread at a time; separate contexts are
/// independent and may run concurrently. The first context created in a
/// process may run the choice of the active kernel.
#ifndef TARNWICK_STAGE1_H
#define TARNWICK_STAGE1_H

#include <stdint.h>

#include "tarnwick/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/// \brief An opaque indexing context: one parser object of the kernel that
/// was active when the context was created.
///
/// Made by tarnwick_stage1_create(), used by tarnwick_stage1_run() any number
/// of times, released by tarnwick_stage1_destroy(). Its kernel is fixed at
/// creation; its capacity grows on demand and never shrinks.
typedef struct tarnwick_stage1_context tarnwick_stage1_context;

/// \brief Makes a context whose buffers hold inputs of up to \p capacity
/// bytes without growing.
///
/// \param capacity The input length to allocate for; 0 is fine, the first run
///        grows the context to its input's length.
/// \return The context, owned by the caller until tarnwick_stage1_destroy();
///         null when memory runs out or no kernel can run (for example when
///         `TARNWICK_FORCE_IMPLEMENTATION` names no kernel of this build).
///         Nothing is leaked on failure.
TARNWICK_API tarnwick_stage1_context* tarnwick_stage1_create(uint32_t capacity);

/// \brief Indexes the window `buf[offset, offset + len)` and writes the
/// position of each of its structural characters, plus \p offset, to \p out.
///
/// The positions handed back are relative to \p buf, not to the window, so a
/// host can index a window of a larger buffer and get positions in that
/// buffer. Only the window is read, and it needs no padding. The whole window
/// is always indexed; the result is decided at its end.
///
/// \param ctx A context from tarnwick_stage1_create().
/// \param buf The buffer holding the window.
/// \param offset Where the window starts in \p buf.
/// \param len The window's length in bytes. A context whose capacity is
///        smaller grows to \p len first.
/// \param out The caller's array of positions, ascending on return.
/// \param out_capacity The number of entries \p out can hold.
/// \param out_count Receives the number of positions written.
/// \return 0 on success; else, with \p out and \p out_count left untouched:
///   - an `error_code` from 1 to 32 (tarnwick/error.h), for example 13
///     (`EMPTY`) for an empty window, 15 (`UNCLOSED_STRING`), 14
///     (`UNESCAPED_CHARS`), 11 (`UTF8_ERROR`) or 2 (`MEMALLOC`) when the
///     capacity could not grow;
///   - -1 when \p ctx is null or invalid;
///   - -2 when \p out_capacity is smaller than the number of positions.
///
/// The context stays usable after any failure.
TARNWICK_API int32_t tarnwick_stage1_run(tarnwick_stage1_context* ctx, const uint8_t* buf,
                                         uint32_t offset, uint32_t len, uint32_t* out,
                                         uint32_t out_capacity, uint32_t* out_count);

/// \brief Releases a context and everything it holds.
///
/// \param ctx A context from tarnwick_stage1_create(), not used afterwards;
///        null is ignored.
TARNWICK_API void tarnwick_stage1_destroy(tarnwick_stage1_context* ctx);

/// \brief The text of any result of tarnwick_stage1_run().
///
/// \param code Any integer: 0 to 32 give the messages of the error codes, -1
///        "null or invalid context", -2 "output buffer too small", and every
///        other value the bare name "UNEXPECTED_ERROR".
/// \return A constant NUL-terminated text with static lifetime; never null.
TARNWICK_API const char* tarnwick_stage1_error_message(int32_t code);

#ifdef __cplusplus
}
#endif

#endif
