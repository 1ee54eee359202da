#ifndef TARNWICK_PARSER_IMPLEMENTATION_H
#define TARNWICK_PARSER_IMPLEMENTATION_H

#include <cstddef>
#include <cstdint>

#include "tarnwick/error.h"
#include "tarnwick/export.h"

// Bytes that must stay readable past the end of any input handed to a full
// parse: stage 2 and the string unescaper read ahead in whole blocks.
#define TARNWICK_PADDING 64

namespace tarnwick {

namespace dom {
class document;
}

enum stage1_mode : int32_t {
  // The buffer is one complete input.
  whole_input = 0,
  // A batch of a stream that more input will follow: a trailing incomplete
  // document is cut off and left for the next batch.
  stream_batch = 1,
  // The last batch of a stream: a trailing incomplete document is cut off
  // and its first index recorded after the count.
  stream_last_batch = 2,
};

namespace internal {

// Per depth of open containers: where the container's start word is and how
// many children it has so far.
struct scope_record {
  uint32_t start_word_index;
  uint32_t child_count;
};

// The working state of one parse, one concrete class per kernel. Made only by
// implementation::create_dom_parser_implementation; used by one thread at a
// time.
//
// Structural index array: `structural_count` ascending byte offsets, then the
// input length twice and a 0. It holds round-up(byte_capacity, 64) + 9
// entries so that the vector kernels can write whole groups per block.
class TARNWICK_API dom_parser_implementation {
 public:
  dom_parser_implementation() noexcept = default;
  dom_parser_implementation(const dom_parser_implementation&) = delete;
  dom_parser_implementation& operator=(const dom_parser_implementation&) = delete;

  // Stage 1 (mode whole_input) then stage 2; stage 2 is skipped when stage 1
  // fails. `buf` must stay readable TARNWICK_PADDING bytes past `len`.
  virtual error_code parse(const uint8_t* buf, size_t len, dom::document& doc) noexcept = 0;
  // Structural indexing. Never reads at or beyond `len`.
  virtual error_code stage1(const uint8_t* buf, size_t len, stage1_mode mode) noexcept = 0;
  virtual error_code stage2(dom::document& doc) noexcept = 0;
  virtual error_code stage2_next(dom::document& doc) noexcept = 0;
  // Unescapes the string whose content starts at `src` (the byte after the
  // opening quote) into `dst`; returns one past the last byte written, or
  // null for an invalid escape.
  virtual uint8_t* parse_string(const uint8_t* src, uint8_t* dst,
                                bool replace_invalid_surrogates) const noexcept = 0;
  virtual uint8_t* parse_wobbly_string(const uint8_t* src, uint8_t* dst) const noexcept = 0;
  virtual error_code set_capacity(size_t capacity) noexcept = 0;
  virtual error_code set_max_depth(size_t max_depth) noexcept = 0;
  virtual ~dom_parser_implementation();

  uint32_t structural_count{0};
  uint32_t* structural_positions{nullptr};
  uint32_t resume_position{0};
  size_t byte_capacity{0};
  size_t depth_limit{0};
  bool keep_big_integers{false};
  // Beside the walk's own state, for hosts that report where an input is
  // wrong: after stage 2 or stage2_next returned an error, the entry of
  // structural_positions at which the walk stopped. Written on failure only,
  // so successful walks pay nothing.
  uint32_t stage2_stop_entry{0};
};

}  // namespace internal
}  // namespace tarnwick

#endif
