#include "generic/stream_rules.h"

namespace tarnwick {
namespace internal {
namespace {

struct walk_result {
  uint32_t count;
  // The walk reached entry 0 without a boundary and the counters did not
  // balance: the batch holds only an incomplete document.
  bool only_incomplete;
};

// Walks the indexes backwards to find where the last document of the batch
// starts, and whether its brackets balance.
walk_result backward_walk(const uint8_t* buf, const uint32_t* positions, uint32_t n) noexcept {
  int64_t arrays = 0;
  int64_t objects = 0;
  auto count_bracket = [&](uint8_t c) {
    if (c == '[') arrays++;
    if (c == ']') arrays--;
    if (c == '{') objects++;
    if (c == '}') objects--;
  };
  for (uint32_t i = n - 1; i >= 1; i--) {
    const uint8_t c = buf[positions[i]];
    if (c == ',' || c == ':') continue;
    count_bracket(c);
    // A closing bracket never starts a document.
    if (c == ']' || c == '}') continue;
    const uint8_t p = buf[positions[i - 1]];
    if (p == ',' || p == ':' || p == '[' || p == '{') continue;
    // Entry i starts the last document of the batch.
    if (arrays == 0 && objects == 0) return {n, false};
    return {i, false};
  }
  count_bracket(buf[positions[0]]);
  if (arrays == 0 && objects == 0) return {n, false};
  return {n, true};
}

}  // namespace

error_code apply_stream_rules(const uint8_t* buf, size_t len, uint32_t* positions,
                              uint32_t& count, stage1_mode mode, bool string_left_open,
                              error_code scan_result) noexcept {
  if (mode == stream_batch) {
    if (string_left_open) {
      count--;
      if (count == 0) return CAPACITY;
    }
    walk_result walk = backward_walk(buf, positions, count);
    if (walk.only_incomplete) {
      // A document that starts at the batch's first byte and does not end in
      // it can never fit: the caller needs a larger batch.
      if (positions[0] == 0) return CAPACITY;
      count = 0;
      return EMPTY;
    }
    count = walk.count;
    return scan_result;
  }
  // stream_last_batch
  if (string_left_open) count--;
  if (count > 0) {
    walk_result walk = backward_walk(buf, positions, count);
    count = walk.only_incomplete ? 0 : walk.count;
  }
  positions[count + 1] = positions[count];
  positions[count] = static_cast<uint32_t>(len);
  if (count == 0) return EMPTY;
  return scan_result;
}

}  // namespace internal
}  // namespace tarnwick
