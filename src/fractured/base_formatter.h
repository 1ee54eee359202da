#ifndef TARNWICK_FRACTURED_BASE_FORMATTER_H
#define TARNWICK_FRACTURED_BASE_FORMATTER_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

namespace tarnwick {
namespace internal {

// The writing side of a formatter: an append-only output buffer and the JSON
// string writer. `policy` names the formatter that builds on it.
template <typename policy>
class base_formatter {
 public:
  // Output text. The first 64 bytes live inside the object, so short output
  // never allocates; beyond that the storage doubles (or grows to exactly
  // what is needed when doubling is not enough), so reallocations stay
  // logarithmic in the output size. Append only; never shrinks; no NUL.
  class vector_with_small_buffer {
   public:
    static constexpr size_t inline_capacity = 64;

    vector_with_small_buffer() noexcept = default;
    // `data` may point into the object itself: copying would alias.
    vector_with_small_buffer(const vector_with_small_buffer&) = delete;
    vector_with_small_buffer& operator=(const vector_with_small_buffer&) = delete;

    // Room for `n` more bytes; returns where they go. The caller writes them
    // and then calls `commit(n)`.
    char* reserve(size_t n) {
      if (capacity - size < n) make_room(n);
      return data + size;
    }
    void commit(size_t n) noexcept { size += n; }

    void append(const char* bytes, size_t n) {
      char* at = reserve(n);
      std::memcpy(at, bytes, n);
      size += n;
    }
    void append(std::string_view bytes) { append(bytes.data(), bytes.size()); }
    void push_back(char c) {
      if (size == capacity) make_room(1);
      data[size++] = c;
    }
    void append_repeated(char c, size_t n) {
      char* at = reserve(n);
      std::memset(at, c, n);
      size += n;
    }

    // The capacity that the growth rule gives for `n` more bytes: twice the
    // current one when that suffices, else exactly what is needed.
    size_t next_capacity(size_t n) const {
      if (n > SIZE_MAX - size) throw std::bad_alloc();
      const size_t needed = size + n;
      const size_t doubled = capacity > SIZE_MAX / 2 ? SIZE_MAX : capacity * 2;
      return doubled >= needed ? doubled : needed;
    }
    // Moves the text to new storage of `new_capacity` (at least `size`)
    // bytes; the old storage is released unless it is the inline one.
    // Throws std::bad_alloc when memory runs out, leaving the text as it was.
    //
    // The heap storage is the string that `take` hands out, so the finished
    // text is never copied: a second block as large as the output, live
    // beside the first, costs a fresh set of pages on every call once the
    // allocator has returned the previous ones to the system.
    void grow(size_t new_capacity) {
      if (new_capacity > heap.max_size()) throw std::bad_alloc();
      if (data == inline_storage) {
        heap.resize(new_capacity);
        std::memcpy(&heap[0], inline_storage, size);
      } else {
        std::string fresh;
        fresh.resize(new_capacity);
        std::memcpy(&fresh[0], data, size);
        heap.swap(fresh);
      }
      data = &heap[0];
      capacity = new_capacity;
    }

    // Room for `n` more bytes: within storage reserved up front, the text's
    // string is lengthened a step at a time, so its pages are first touched
    // (zeroed) just before they are written, while they are in cache, and
    // reserved room the text never reaches is never touched at all; past
    // that, the growth rule above.
    void make_room(size_t n) {
      if (data != inline_storage && n <= heap.capacity() - size) {
        const size_t needed = size + n;
        size_t lengthened = capacity + touch_step;
        if (lengthened < needed) lengthened = needed;
        if (lengthened > heap.capacity()) lengthened = heap.capacity();
        heap.resize(lengthened);  // within the capacity: never moves
        capacity = lengthened;
        return;
      }
      grow(next_capacity(n));
    }
    // Reserves storage for `total` bytes of text in all, without touching
    // it (see make_room).
    void reserve_storage(size_t total) {
      if (total <= capacity || (data != inline_storage && total <= heap.capacity())) return;
      std::string fresh;
      fresh.reserve(total);
      fresh.resize(size < touch_step ? touch_step : size);
      std::memcpy(&fresh[0], data, size);
      heap.swap(fresh);
      data = &heap[0];
      capacity = heap.size();
    }
    static constexpr size_t touch_step = size_t{256} << 10;

    // The text as a string. Moves the heap storage out (cut to the text's
    // size, which never reallocates); the buffer is left empty and inline.
    std::string take() {
      std::string text;
      if (data == inline_storage) {
        text.assign(inline_storage, size);
      } else {
        heap.resize(size);
        // Storage sized up front may be well above the text: give back
        // what a doubling buffer would not hold on to.
        if (heap.capacity() / 2 > size + inline_capacity) heap.shrink_to_fit();
        text.swap(heap);
      }
      data = inline_storage;
      size = 0;
      capacity = inline_capacity;
      return text;
    }

    char inline_storage[inline_capacity];
    char* data{inline_storage};
    size_t size{0};
    size_t capacity{inline_capacity};
    // Heap storage: `capacity` bytes, all of them the string's own, so every
    // write through `data` stays inside it.
    std::string heap;
  };

  // Appends `text` as a JSON string: quotes around it, a backslash before
  // every quote and backslash, and the short or \u00XX escape for every
  // control byte. Everything else, 0x7F and all bytes from 0x80 up included,
  // is copied unchanged.
  void string(std::string_view text);

  vector_with_small_buffer buffer;
};

// The formatter that writes the layouts; its engine is
// fractured_string_builder.
struct fractured_formatter {};

// 1 for the bytes a JSON string cannot hold as they are: 0x00..0x1F, the
// quotation mark and the backslash.
extern const uint8_t fractured_needs_escaping[256];

// Per control byte: the length of its escape text (2 or 6), then the text,
// zero padded.
extern const char fractured_escaped[32][8];

// Bit 7 of byte i is set when byte i of `word` (little-endian) is a control
// byte, a quotation mark or a backslash. Exact per byte: no carry crosses a
// byte boundary.
inline uint64_t escape_flags8(uint64_t word) noexcept {
  constexpr uint64_t ones = 0x0101010101010101ull;
  constexpr uint64_t high = 0x8080808080808080ull;
  constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
  // Below 0x20: the high bit is clear and the low seven bits stay below
  // 0x20, so adding 0x60 does not reach bit 7.
  const uint64_t control = ~(((word & low7) + ones * 0x60) | word) & high;
  const uint64_t q = word ^ (ones * 0x22);
  const uint64_t quote = ~(((q & low7) + low7) | q) & high;
  const uint64_t b = word ^ (ones * 0x5C);
  const uint64_t backslash = ~(((b & low7) + low7) | b) & high;
  return control | quote | backslash;
}

// The number of set bit-7 flags in `flags` (at most 8).
inline unsigned count_flags8(uint64_t flags) noexcept {
  return static_cast<unsigned>(((flags >> 7) * 0x0101010101010101ull) >> 56);
}

// The length of `text` as a JSON string: the quotes, one per byte, and one
// more per byte that takes a backslash (control bytes count 2, although most
// are written as six-character escapes).
inline uint64_t escaped_length_estimate(std::string_view text) noexcept {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  uint64_t extra = 0;
  while (n >= 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    extra += count_flags8(escape_flags8(word));
    p += 8;
    n -= 8;
  }
  for (; n != 0; --n, ++p) extra += fractured_needs_escaping[*p];
  return 2 + text.size() + extra;
}

template <typename policy>
void base_formatter<policy>::string(std::string_view text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  // Room for the quotes and the text unchanged; escapes reserve more below.
  char* out = buffer.reserve(n + 2);
  *out++ = '"';
  // Copy while scanning: eight bytes at a time while eight remain (never
  // past the n bytes reserved), then byte by byte up to the first byte that
  // needs an escape.
  size_t clean = 0;
  while (clean + 8 <= n) {
    uint64_t word;
    std::memcpy(&word, p + clean, 8);
    if (escape_flags8(word) != 0) break;
    std::memcpy(out + clean, &word, 8);
    clean += 8;
  }
  while (clean < n && !fractured_needs_escaping[p[clean]]) {
    out[clean] = static_cast<char>(p[clean]);
    ++clean;
  }
  buffer.commit(clean + 1);
  if (clean == n) {
    buffer.data[buffer.size++] = '"';  // reserved above
    return;
  }
  // Byte by byte from the first byte that needs an escape on.
  for (size_t i = clean; i < n; ++i) {
    const unsigned char c = p[i];
    if (!fractured_needs_escaping[c]) {
      buffer.push_back(static_cast<char>(c));
    } else if (c == '"' || c == '\\') {
      char* at = buffer.reserve(2);
      at[0] = '\\';
      at[1] = static_cast<char>(c);
      buffer.commit(2);
    } else {
      const char* entry = fractured_escaped[c];
      buffer.append(entry + 1, static_cast<size_t>(entry[0]));
    }
  }
  buffer.push_back('"');
}

}  // namespace internal
}  // namespace tarnwick

#endif
