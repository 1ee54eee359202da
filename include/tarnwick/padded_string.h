#ifndef TARNWICK_PADDED_STRING_H
#define TARNWICK_PADDED_STRING_H

#include <cstddef>
#include <string_view>

#include "tarnwick/export.h"
#include "tarnwick/parser_implementation.h"

namespace tarnwick {

// An owned copy of a text followed by TARNWICK_PADDING zero bytes, the form
// a full parse needs: stage 2 and the string unescaper read ahead of the
// last byte. Movable, not copyable.
//
// Like std::string, the constructors that copy a text throw std::bad_alloc
// when the memory cannot be had; nothing else here throws.
class TARNWICK_API padded_string {
 public:
  padded_string() noexcept = default;
  explicit padded_string(std::string_view text);
  // `length` zero bytes (and the padding), to be filled through data(), for
  // a host that reads its input straight into the buffer.
  explicit padded_string(size_t length);
  padded_string(const char* text, size_t length);
  ~padded_string();
  padded_string(padded_string&& other) noexcept;
  padded_string& operator=(padded_string&& other) noexcept;
  padded_string(const padded_string&) = delete;
  padded_string& operator=(const padded_string&) = delete;

  // The text; TARNWICK_PADDING zero bytes follow it. An empty string made
  // by the default constructor has no buffer: data() is then null.
  const char* data() const noexcept { return data_; }
  char* data() noexcept { return data_; }
  size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  std::string_view view() const noexcept { return std::string_view(data_, size_); }

 private:
  char* data_{nullptr};
  size_t size_{0};
};

}  // namespace tarnwick

#endif
