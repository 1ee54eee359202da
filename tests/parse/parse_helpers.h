#ifndef TARNWICK_TESTS_PARSE_HELPERS_H
#define TARNWICK_TESTS_PARSE_HELPERS_H

// Running one kernel's parser object over a text and reading back what it
// wrote.

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tarnwick/dom.h"
#include "tarnwick/parser_implementation.h"
#include "support/test_support.h"

namespace parse_test {

// One kernel's parser object and a document, fed with padded copies of texts.
struct kernel_run {
  std::unique_ptr<tarnwick::internal::dom_parser_implementation> parser;
  tarnwick::dom::document doc;
  std::string padded;  // the input and its padding
  tarnwick::error_code code{tarnwick::UNINITIALIZED};

  explicit kernel_run(const std::string& kernel, size_t max_depth = 1024)
      : parser(tarnwick_test::make_parser(kernel, 1 << 16, max_depth)) {}

  // Full parse of `text`; the padding is filled with `pad` bytes.
  tarnwick::error_code parse(const std::string& text, bool keep_big_integers = false,
                             char pad = '\0') {
    padded = text;
    padded.append(TARNWICK_PADDING, pad);
    if (text.size() > parser->byte_capacity) parser->set_capacity(text.size());
    parser->keep_big_integers = keep_big_integers;
    if (doc.allocate(text.size(), text.size()) != tarnwick::SUCCESS) return tarnwick::MEMALLOC;
    code = parser->parse(reinterpret_cast<const uint8_t*>(padded.data()), text.size(), doc);
    return code;
  }

  // The words of a finished tape.
  std::vector<uint64_t> tape() const {
    const uint64_t n = doc.tape_length();
    return std::vector<uint64_t>(doc.tape_words, doc.tape_words + n);
  }

  // The string buffer up to the 0 byte of the last record.
  std::string strings() const {
    size_t end = 0;
    const std::vector<uint64_t> words = tape();
    for (size_t i = 0; i < words.size(); ++i) {
      const uint8_t tag = static_cast<uint8_t>(words[i] >> 56);
      if (tag == tarnwick::dom::tag_int64 || tag == tarnwick::dom::tag_uint64 ||
          tag == tarnwick::dom::tag_double) {
        ++i;  // the raw value word
        continue;
      }
      if (tag != tarnwick::dom::tag_string && tag != tarnwick::dom::tag_big_integer) continue;
      const size_t offset = words[i] & tarnwick::dom::payload_mask;
      uint32_t length;
      std::memcpy(&length, doc.string_bytes + offset, 4);
      if (offset + 4 + length + 1 > end) end = offset + 4 + length + 1;
    }
    return std::string(reinterpret_cast<const char*>(doc.string_bytes), end);
  }
};

}  // namespace parse_test

#endif
