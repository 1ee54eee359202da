#ifndef TARNWICK_GENERIC_JSON_POINTER_H
#define TARNWICK_GENERIC_JSON_POINTER_H

// Reading a JSON Pointer one reference token at a time, for every front end
// that looks values up by path (the element view, the lazy reader).
//
// A pointer comes in two forms:
//  - plain: "" names the value itself; otherwise '/' starts each token, and
//    inside a token "~1" stands for '/' and "~0" for '~';
//  - URI fragment: '#' and then the plain form with any byte written as '%'
//    and two hex digits. Percent escapes are undone first, so "%2F" is a
//    separator like '/', and "~%31" is "~1".
//
// The reader checks the whole text before it yields a token, so a
// malformed pointer fails the same way whatever document it is used on.
// Nothing allocates: tokens are views of the pointer text, decoded on the
// fly when compared, or into a buffer of the caller's.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tarnwick/error.h"

namespace tarnwick {
namespace internal {

// What a token means as an array step.
enum class pointer_index_kind : uint8_t {
  index,         // "0" or digits without a leading zero
  past_the_end,  // "-": the element after the last one, which never exists
  not_an_index,  // anything else
};

struct pointer_index {
  pointer_index_kind kind;
  // For kind index: the value, saturated at SIZE_MAX (past any array).
  size_t value;
};

// One reference token, as written in the pointer text.
class pointer_token {
 public:
  pointer_token() noexcept = default;
  pointer_token(std::string_view raw, bool fragment, bool escaped) noexcept
      : raw_(raw), fragment_(fragment), escaped_(escaped) {}

  // The token's bytes as written, escapes included.
  std::string_view raw() const noexcept { return raw_; }
  // Whether the raw text differs from the token (it holds '~', or '%' in a
  // fragment).
  bool escaped() const noexcept { return escaped_; }
  // Whether the decoded token equals `key` byte for byte.
  bool equals(std::string_view key) const noexcept;
  // Writes the decoded token to `out`, which has room for raw().size()
  // bytes (decoding never lengthens); returns the decoded length.
  size_t decode(char* out) const noexcept;
  // The token read as an array step.
  pointer_index index() const noexcept;

 private:
  std::string_view raw_;
  bool fragment_{false};
  bool escaped_{false};
};

// The tokens of one pointer text, in order. The text must outlive the
// reader and its tokens.
class json_pointer_reader {
 public:
  // Checks the whole text: error() is then SUCCESS, INVALID_URI_FRAGMENT
  // (a fragment with '%' not followed by two hex digits) or
  // INVALID_JSON_POINTER (the decoded pointer neither is empty nor starts
  // with '/', or has a '~' not followed by '0' or '1').
  explicit json_pointer_reader(std::string_view text) noexcept;

  error_code error() const noexcept { return error_; }
  // Whether the pointer is in the fragment form.
  bool fragment() const noexcept { return fragment_; }
  // The next token; false after the last one (at once for the empty
  // pointer, and for any text that failed the check).
  bool next(pointer_token& token) noexcept;

 private:
  const char* at_{nullptr};  // the first byte of the next token
  const char* end_{nullptr};
  bool fragment_{false};
  bool more_{false};  // whether a token starts at at_
  error_code error_{SUCCESS};
};

// The check of json_pointer_reader on its own.
error_code check_json_pointer(std::string_view text) noexcept;

}  // namespace internal
}  // namespace tarnwick

#endif
