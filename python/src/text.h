// UTF-8 text to Python str objects and back, without the codec machinery:
// the parser has already validated every string it hands over, so decoding
// needs no checks, and the writers know the exact layout of a compact str.
#ifndef TARNWICK_PY_TEXT_H
#define TARNWICK_PY_TEXT_H

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace tarnwick_py {

inline bool all_ascii(const char* p, size_t n) noexcept {
  size_t i = 0;
  uint64_t acc = 0;
  for (; i + 32 <= n; i += 32) {
    uint64_t a, b, c, d;
    std::memcpy(&a, p + i, 8);
    std::memcpy(&b, p + i + 8, 8);
    std::memcpy(&c, p + i + 16, 8);
    std::memcpy(&d, p + i + 24, 8);
    if (((a | b | c | d) & 0x8080808080808080ull) != 0) return false;
  }
  for (; i + 8 <= n; i += 8) {
    uint64_t a;
    std::memcpy(&a, p + i, 8);
    acc |= a;
  }
  for (; i < n; i++) acc |= static_cast<unsigned char>(p[i]);
  return (acc & 0x8080808080808080ull) == 0;
}

// A new str from UTF-8 that the parser accepted (surrogate code points
// encoded as three bytes are decoded as such). Null with an exception set
// when memory runs out.
PyObject* str_from_utf8(const char* p, size_t n);

// A growable byte buffer for writers; grows by doubling.
class out_buffer {
 public:
  out_buffer() = default;
  out_buffer(const out_buffer&) = delete;
  out_buffer& operator=(const out_buffer&) = delete;
  ~out_buffer() { std::free(data_); }

  // Room for `n` more bytes; false (with MemoryError set) when it cannot grow.
  bool reserve(size_t n) {
    if (cap_ - size_ >= n) return true;
    size_t want = cap_ < 256 ? 256 : cap_ * 2;
    while (want - size_ < n) want *= 2;
    char* grown = static_cast<char*>(std::realloc(data_, want));
    if (grown == nullptr) {
      PyErr_NoMemory();
      return false;
    }
    data_ = grown;
    cap_ = want;
    return true;
  }
  // Callers reserve first.
  void put(char c) noexcept { data_[size_++] = c; }
  void put(const char* p, size_t n) noexcept {
    if (n == 0) return;  // data_ may still be null
    std::memcpy(data_ + size_, p, n);
    size_ += n;
  }
  char* end() noexcept { return data_ + size_; }
  void advance(size_t n) noexcept { size_ += n; }
  const char* data() const noexcept { return data_; }
  size_t size() const noexcept { return size_; }
  void clear() noexcept { size_ = 0; }

 private:
  char* data_{nullptr};
  size_t size_{0};
  size_t cap_{0};
};

// Appends the UTF-8 form of a str. Lone surrogates are written as three-byte
// sequences, which the parser then rejects as invalid UTF-8, as it must.
bool append_utf8(PyObject* str, out_buffer& out);

// Appends a str as a quoted JSON string: quote, backslash and control
// characters escaped, everything else as UTF-8. A lone surrogate, which
// UTF-8 cannot carry, fails with UnicodeEncodeError, as encoding the str
// would.
bool append_json_string(PyObject* str, out_buffer& out);

}  // namespace tarnwick_py

#endif
