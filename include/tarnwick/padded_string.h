#ifndef TARNWICK_PADDED_STRING_H
#define TARNWICK_PADDED_STRING_H

#include <cstddef>
#include <string_view>

#include "tarnwick/export.h"
#include "tarnwick/parser_implementation.h"

/// \file
/// The padded input buffer that a full parse reads in place.

namespace tarnwick {

/// An owned copy of a text followed by TARNWICK_PADDING zero bytes, the form
/// a full parse needs: stage 2 and the string unescaper read ahead of the
/// last byte. Movable, not copyable. Like a std::string, one thread may
/// change it while others do not read it; any number may read it at once.
///
/// Like std::string, the constructors that copy a text throw std::bad_alloc
/// when the memory cannot be had; nothing else here throws.
class TARNWICK_API padded_string {
 public:
  /// An empty string without a buffer.
  padded_string() noexcept = default;
  /// A copy of `text`. Throws std::bad_alloc.
  explicit padded_string(std::string_view text);
  /// `length` zero bytes (and the padding), to be filled through data(), for
  /// a host that reads its input straight into the buffer. Throws
  /// std::bad_alloc.
  explicit padded_string(size_t length);
  /// A copy of the `length` bytes at `text`. Throws std::bad_alloc.
  padded_string(const char* text, size_t length);
  ~padded_string();
  /// Takes the other string's buffer; the other is left empty.
  padded_string(padded_string&& other) noexcept;
  /// Frees this string's buffer and takes the other's.
  padded_string& operator=(padded_string&& other) noexcept;
  padded_string(const padded_string&) = delete;
  padded_string& operator=(const padded_string&) = delete;

  /// The text; TARNWICK_PADDING zero bytes follow it. An empty string made
  /// by the default constructor has no buffer: data() is then null.
  const char* data() const noexcept { return data_; }
  /// The text, writable (the padding must stay as it is).
  char* data() noexcept { return data_; }
  /// The length of the text, without the padding.
  size_t size() const noexcept { return size_; }
  /// Whether the text is empty.
  bool empty() const noexcept { return size_ == 0; }
  /// The text as a view; valid while the string lives and is not moved.
  std::string_view view() const noexcept { return std::string_view(data_, size_); }

 private:
  char* data_{nullptr};
  size_t size_{0};
};

}  // namespace tarnwick

#endif
