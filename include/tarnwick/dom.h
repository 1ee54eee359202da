#ifndef TARNWICK_DOM_H
#define TARNWICK_DOM_H

#include <cstddef>
#include <cstdint>

#include "tarnwick/error.h"
#include "tarnwick/export.h"

namespace tarnwick {
namespace dom {

// Bits 63..56 of a tape word; bits 55..0 are the payload.
enum tape_tag : uint8_t {
  tag_root = 'r',
  tag_object_open = '{',
  tag_object_close = '}',
  tag_array_open = '[',
  tag_array_close = ']',
  tag_string = '"',
  tag_int64 = 'l',
  tag_uint64 = 'u',
  tag_double = 'd',
  tag_big_integer = 'Z',
  tag_true = 't',
  tag_false = 'f',
  tag_null = 'n',
};

constexpr uint64_t payload_mask = 0x00FFFFFFFFFFFFFFull;

constexpr uint64_t tape_word(tape_tag tag, uint64_t payload = 0) noexcept {
  return (static_cast<uint64_t>(tag) << 56) | (payload & payload_mask);
}

class document;

}  // namespace dom
}  // namespace tarnwick

#endif
