#ifndef TARNWICK_FUZZ_PARSE_SUPPORT_H
#define TARNWICK_FUZZ_PARSE_SUPPORT_H

// Running one full parse in one kernel and keeping everything it produced,
// so that kernels can be compared field by field.

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "json_reference.h"
#include "tarnwick/dom.h"
#include "tarnwick/parser_implementation.h"

namespace tarnwick_fuzz {

// The input in a heap block of exactly len + TARNWICK_PADDING bytes whose
// padding holds `fill`: what lies in the read-ahead area must never change a
// result, so each kernel gets a different fill.
class padded_copy {
 public:
  padded_copy(const uint8_t* data, size_t len, uint8_t fill)
      : len_(len), buf_(static_cast<uint8_t*>(std::malloc(len + TARNWICK_PADDING))) {
    if (len) std::memcpy(buf_, data, len);
    std::memset(buf_ + len, fill, TARNWICK_PADDING);
  }
  ~padded_copy() { std::free(buf_); }
  padded_copy(const padded_copy&) = delete;
  padded_copy& operator=(const padded_copy&) = delete;
  const uint8_t* data() const { return buf_; }
  size_t size() const { return len_; }

 private:
  size_t len_;
  uint8_t* buf_;
};

// Fills that a careless read-ahead would take for content.
inline uint8_t padding_fill(size_t k) {
  static const uint8_t fills[] = {0x00, ' ', '"', '1', '\\', ']', 'e', '}'};
  return fills[k % sizeof fills];
}

struct parse_outcome {
  tarnwick::error_code stage1{tarnwick::SUCCESS};
  tarnwick::error_code stage2{tarnwick::SUCCESS};
  std::vector<uint32_t> indexes;
  std::vector<uint64_t> tape;
  std::string strings;
  tarnwick::dom::document doc;  // kept for value checks
};

// stage 1, then a document sized exactly for the indexes, then stage 2.
inline void run_parse(const tarnwick::implementation& kernel, const uint8_t* buf, size_t len,
                      size_t depth, bool keep_big, parse_outcome& out) {
  std::unique_ptr<tarnwick::internal::dom_parser_implementation> parser;
  if (kernel.create_dom_parser_implementation(len, depth, parser) != tarnwick::SUCCESS) {
    fail("create", kernel.name());
  }
  parser->keep_big_integers = keep_big;
  out.stage1 = parser->stage1(buf, len, tarnwick::whole_input);
  out.stage2 = tarnwick::SUCCESS;
  if (out.stage1 != tarnwick::SUCCESS) return;
  out.indexes.assign(parser->structural_positions,
                     parser->structural_positions + parser->structural_count);
  for (size_t i = 0; i < out.indexes.size(); i++) {
    if (out.indexes[i] >= len || (i > 0 && out.indexes[i] <= out.indexes[i - 1])) {
      fail("indexes not ascending inside the input", kernel.name());
    }
  }
  const uint32_t n = parser->structural_count;
  if (parser->structural_positions[n] != len || parser->structural_positions[n + 1] != len ||
      parser->structural_positions[n + 2] != 0) {
    fail("trailing entries", kernel.name());
  }
  if (out.doc.allocate(len, n) != tarnwick::SUCCESS) fail("document allocate");
  out.stage2 = parser->stage2(out.doc);
  if (out.stage2 != tarnwick::SUCCESS) return;
  const uint64_t total = out.doc.tape_words[0] & tarnwick::dom::payload_mask;
  if (total < 3 || total > n + 3) fail("tape length out of bounds", kernel.name());
  out.tape.assign(out.doc.tape_words, out.doc.tape_words + total);
  const size_t used = used_string_bytes(out.doc);
  if (used > (5 * (len + 1)) / 3) fail("string records beyond their bound", kernel.name());
  out.strings.assign(reinterpret_cast<const char*>(out.doc.string_bytes), used);
}

inline std::string describe(const parse_outcome& o) {
  return "stage1=" + std::to_string(o.stage1) + " stage2=" + std::to_string(o.stage2) +
         " indexes=" + std::to_string(o.indexes.size()) + " tape=" + std::to_string(o.tape.size());
}

inline bool same_outcome(const parse_outcome& a, const parse_outcome& b) {
  return a.stage1 == b.stage1 && a.stage2 == b.stage2 && a.indexes == b.indexes &&
         a.tape == b.tape && a.strings == b.strings;
}

inline bool succeeded(const parse_outcome& o) {
  return o.stage1 == tarnwick::SUCCESS && o.stage2 == tarnwick::SUCCESS;
}

// Where the scalar and the vector stage 1 may legitimately differ (all on
// invalid input): any invalid UTF-8; bytes 0x0C and 0x1A outside strings; a
// quote right after a non-quote scalar byte; a control or non-ASCII byte
// right after a backslash inside a string (the scalar scan skips the escaped
// byte unchecked, so it may miss a UTF-8 fault or see one in the middle of a
// sequence). Outside these, both must give the same indexes and the same
// result.
inline bool stage1_kernels_must_agree(const uint8_t* data, size_t size) {
  if (!valid_utf8(data, size)) return false;
  bool in_string = false;
  for (size_t i = 0; i < size; i++) {
    const uint8_t c = data[i];
    if (in_string) {
      if (c == '\\') {
        if (i + 1 < size && (data[i + 1] < 0x20 || data[i + 1] >= 0x80)) return false;
        i++;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == 0x0C || c == 0x1A) return false;
    if (c == '"') {
      if (i > 0 && !is_ws(data[i - 1]) && !is_op(data[i - 1]) && data[i - 1] != '"') {
        return false;
      }
      in_string = true;
    }
  }
  return true;
}

}  // namespace tarnwick_fuzz

#endif
