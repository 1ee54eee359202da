#ifndef TARNWICK_PARSER_IMPLEMENTATION_H
#define TARNWICK_PARSER_IMPLEMENTATION_H

/// \file
/// \brief The per-kernel parser object under every front end, and the
/// padding a full parse needs (`TARNWICK_PADDING`).

#include <cstddef>
#include <cstdint>

#include "tarnwick/error.h"
#include "tarnwick/export.h"

/// Bytes that must stay readable past the end of any input handed to a full
/// parse: stage 2, the number parser and the string unescaper read ahead in
/// whole blocks.
#define TARNWICK_PADDING 64

namespace tarnwick {

namespace dom {
class document;
}

/// How the input of a stage 1 run ends.
enum stage1_mode : int32_t {
  /// The buffer is one complete input.
  whole_input = 0,
  /// A batch of a stream that more input will follow: a trailing incomplete
  /// document is cut off and left for the next batch.
  stream_batch = 1,
  /// The last batch of a stream: a trailing incomplete document is cut off
  /// and its first index recorded after the count.
  stream_last_batch = 2,
};

namespace internal {

/// Per depth of open containers: where the container's start word is and how
/// many children it has so far.
struct scope_record {
  /// Tape index of the container's start word.
  uint32_t start_word_index;
  /// Elements or fields seen so far.
  uint32_t child_count;
};

/// The working state of one parse, one concrete class per kernel. Made only by
/// implementation::create_dom_parser_implementation; used by one thread at a
/// time.
///
/// Structural index array: `structural_count` ascending byte offsets, then the
/// input length twice and a 0. It holds round-up(byte_capacity, 64) + 9
/// entries so that the vector kernels can write whole groups per block.
class TARNWICK_API dom_parser_implementation {
 public:
  dom_parser_implementation() noexcept = default;
  dom_parser_implementation(const dom_parser_implementation&) = delete;
  dom_parser_implementation& operator=(const dom_parser_implementation&) = delete;

  /// Stage 1 (mode whole_input) then stage 2 into `doc`; stage 2 is skipped
  /// when stage 1 fails, and stage 1's code is returned. `buf` must stay
  /// readable TARNWICK_PADDING bytes past `len`; `doc` must have been sized
  /// with dom::document::allocate for the input.
  virtual error_code parse(const uint8_t* buf, size_t len, dom::document& doc) noexcept = 0;
  /// Structural indexing: fills structural_positions and structural_count,
  /// validating UTF-8 and unescaped control bytes. Never reads at or beyond
  /// `len`. Errors: CAPACITY (len > byte_capacity), EMPTY, UNCLOSED_STRING,
  /// UNESCAPED_CHARS, UTF8_ERROR. The parser keeps `buf` (not owned) until
  /// the next run.
  virtual error_code stage1(const uint8_t* buf, size_t len, stage1_mode mode) noexcept = 0;
  /// Walks all indexes of the last successful stage 1 as one document into
  /// `doc`; TAPE_ERROR for content after the root value.
  virtual error_code stage2(dom::document& doc) noexcept = 0;
  /// Walks the next document of a stream batch from resume_position; EMPTY
  /// when none is left.
  virtual error_code stage2_next(dom::document& doc) noexcept = 0;
  /// Unescapes the string whose content starts at `src` (the byte after the
  /// opening quote) into `dst`; returns one past the last byte written, or
  /// null for an invalid escape. `src` must stay readable one block past the
  /// closing quote (the input padding) and `dst` writable 64 bytes past the
  /// returned pointer. Stateless: any thread may call it.
  virtual uint8_t* parse_string(const uint8_t* src, uint8_t* dst,
                                bool replace_invalid_surrogates) const noexcept = 0;
  /// As parse_string, but unpaired surrogate escapes are kept in their own
  /// 3-byte form.
  virtual uint8_t* parse_wobbly_string(const uint8_t* src, uint8_t* dst) const noexcept = 0;
  /// Reallocates the index array for inputs of up to `capacity` bytes
  /// (CAPACITY above 0xFFFFFFFF, MEMALLOC when memory runs out).
  virtual error_code set_capacity(size_t capacity) noexcept = 0;
  /// Reallocates the depth arrays for `max_depth` levels (MEMALLOC when
  /// memory runs out).
  virtual error_code set_max_depth(size_t max_depth) noexcept = 0;
  virtual ~dom_parser_implementation();
  /// Converts the number whose first byte is `src` with the very routine
  /// stage 2 uses, and writes its tag word and value word (as on a tape:
  /// dom::tag_int64, tag_uint64 or tag_double, then the raw value) to
  /// words[0] and words[1]. Integers beyond 64 bits give BIGINT_ERROR;
  /// NUMBER_ERROR for anything that is not a JSON number followed by
  /// whitespace or a structural byte. `src` must stay readable up to the
  /// byte after the number and 16 bytes past a decimal point (a padded
  /// input, or a copy followed by spaces). Stateless: any thread may call it.
  virtual error_code parse_number(const uint8_t* src, uint64_t* words) const noexcept = 0;

  /// Number of structural indexes of the last stage 1.
  uint32_t structural_count{0};
  /// The structural index array (owned).
  uint32_t* structural_positions{nullptr};
  /// First entry stage 2 has not consumed.
  uint32_t resume_position{0};
  /// Largest input stage 1 accepts.
  size_t byte_capacity{0};
  /// Nesting depth stage 2 accepts.
  size_t depth_limit{0};
  /// Integers beyond 64 bits are kept as text by stage 2 when set.
  bool keep_big_integers{false};
  /// Beside the walk's own state, for hosts that report where an input is
  /// wrong: after stage 2 or stage2_next returned an error, the entry of
  /// structural_positions at which the walk stopped. Written on failure only,
  /// so successful walks pay nothing.
  uint32_t stage2_stop_entry{0};
};

}  // namespace internal
}  // namespace tarnwick

#endif
