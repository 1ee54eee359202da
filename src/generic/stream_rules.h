#ifndef TARNWICK_GENERIC_STREAM_RULES_H
#define TARNWICK_GENERIC_STREAM_RULES_H

#include <cstddef>
#include <cstdint>

#include "tarnwick/error.h"
#include "tarnwick/parser_implementation.h"

namespace tarnwick {
namespace internal {

// Closes the index array of a finished scan: after the `count` indexes, the
// scanned length twice and a 0, the sentinels that stage 2 stops on.
inline void write_trailing_entries(uint32_t* positions, uint32_t count, size_t len) noexcept {
  positions[count] = static_cast<uint32_t>(len);
  positions[count + 1] = static_cast<uint32_t>(len);
  positions[count + 2] = 0;
}

// The cut-off rules of the two stream modes, shared by every kernel and run
// after the scan has written `count` indexes and the trailing entries.
// `string_left_open`: the scan ended inside a string. `len`: the length the
// scan used. `scan_result`: what the scan would return otherwise. Updates
// `count` and, in stream_last_batch, the two entries after it.
error_code apply_stream_rules(const uint8_t* buf, size_t len, uint32_t* positions,
                              uint32_t& count, stage1_mode mode, bool string_left_open,
                              error_code scan_result) noexcept;

}  // namespace internal
}  // namespace tarnwick

#endif
