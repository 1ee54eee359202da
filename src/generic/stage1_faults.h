#ifndef TARNWICK_GENERIC_STAGE1_FAULTS_H
#define TARNWICK_GENERIC_STAGE1_FAULTS_H

#include <cstddef>
#include <cstdint>

#include "tarnwick/error.h"
#include "tarnwick/implementation.h"

namespace tarnwick {
namespace internal {

// Where in the `len` bytes at `buf` lies the fault for which `kernel`'s
// stage 1 gave `error` (UNCLOSED_STRING: the quote left open; UTF8_ERROR,
// UNESCAPED_CHARS: the first faulty byte), as the element view's
// error_offset() reports it; 0 for any other error. `whole`: stage 1 ran in
// mode whole_input, else in a stream mode. Reads only the input; for the
// error path only.
size_t stage1_fault_offset(error_code error, const implementation* kernel, const uint8_t* buf,
                           size_t len, bool whole) noexcept;

}  // namespace internal
}  // namespace tarnwick

#endif
