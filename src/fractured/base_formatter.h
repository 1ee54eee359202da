#ifndef TARNWICK_FRACTURED_BASE_FORMATTER_H
#define TARNWICK_FRACTURED_BASE_FORMATTER_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "write/json_text.h"

namespace tarnwick {
namespace internal {

// Asks the system to back the whole 2 MiB blocks inside `size` bytes at
// `data` with large pages where it can (a hint; nothing happens elsewhere).
// Large output is written once from start to end into fresh memory: with
// small pages, taking each page's fault costs as much as writing the text.
void advise_large_pages(void* data, size_t size) noexcept;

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
      if (n <= 32) {
        // Indentation and table padding are mostly short: four word stores
        // into reserved room beat a call.
        char* at = reserve(32);
        const uint64_t word = 0x0101010101010101ull * static_cast<unsigned char>(c);
        std::memcpy(at, &word, 8);
        std::memcpy(at + 8, &word, 8);
        std::memcpy(at + 16, &word, 8);
        std::memcpy(at + 24, &word, 8);
        size += n;
        return;
      }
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
      if (total >= large_page_threshold) advise_large_pages(&fresh[0], fresh.capacity());
      // Lengthened within the reservation only: beyond it would reallocate.
      size_t lengthened = size < touch_step ? touch_step : size;
      if (lengthened > total) lengthened = total;
      fresh.resize(lengthened);
      std::memcpy(&fresh[0], data, size);
      heap.swap(fresh);
      data = &heap[0];
      capacity = heap.size();
    }
    static constexpr size_t touch_step = size_t{256} << 10;
    // Reservations from this size on ask for large pages.
    static constexpr size_t large_page_threshold = size_t{8} << 20;

    // The text as a string. Moves the heap storage out (cut to the text's
    // size, which never reallocates); the buffer is left empty and inline.
    std::string take() {
      std::string text;
      if (data == inline_storage) {
        text.assign(inline_storage, size);
      } else {
        heap.resize(size);
        // Storage sized up front may be well above the text: give back
        // what a doubling buffer would not hold on to. A copy of the exact
        // size, so that running out of memory throws (the library's
        // shrink_to_fit would swallow the failure).
        if (heap.capacity() / 2 > size + inline_capacity) {
          text.assign(heap.data(), size);
          heap = std::string();
        } else {
          text.swap(heap);
        }
      }
      data = inline_storage;
      size = 0;
      capacity = inline_capacity;
      return text;
    }

    // ---- Output in pieces ----
    // With a sink, the text does not stay: the formatter calls
    // `drain_if_full` where nothing written so far will be looked at again
    // (after a line break), and whatever the buffer holds from `drain_at`
    // bytes on goes to the sink, leaving it empty. Without one, `drain_at`
    // is never reached.
    using sink_function = void (*)(void* context, const char* data, size_t size);
    void set_sink(sink_function function, void* context, size_t piece) {
      sink = function;
      sink_context = context;
      drain_at = piece;
    }
    void drain_if_full() {
      if (size >= drain_at) drain();
    }
    void drain() {
      if (size == 0) return;
      // Emptied first: should the sink throw, nothing is handed twice.
      const size_t n = size;
      size = 0;
      sink(sink_context, data, n);
    }

    char inline_storage[inline_capacity];
    char* data{inline_storage};
    size_t size{0};
    size_t capacity{inline_capacity};
    sink_function sink{nullptr};
    void* sink_context{nullptr};
    size_t drain_at{SIZE_MAX};
    // Heap storage: `capacity` bytes, all of them the string's own, so every
    // write through `data` stays inside it.
    std::string heap;
  };

  // Appends `text` as a JSON string: quotes around it, a backslash before
  // every quote and backslash, and the short or \u00XX escape for every
  // control byte. Everything else, 0x7F and all bytes from 0x80 up included,
  // is copied unchanged.
  void string(std::string_view text);

  // The same for a string or key that lives in a document's string
  // storage, followed by the `tail_length` bytes of `tail` (at most 2: a
  // key's colon and space). `slack` says that the storage may be read at
  // least 16 bytes past the text, as a document's own storage may (it
  // keeps 64 bytes of slack after its last record): then every 16 bytes
  // are loaded, stored and tested at once, with no separate scan, no
  // length-dependent copy and no tail loop, and the bytes stored past the
  // text are overwritten or left beyond the committed size. Without it
  // (storage someone else provides), the text is written as string()
  // writes it.
  // Inlined at its few callers: most strings and keys are short, and a
  // call's register saves cost as much as the copy.
  inline __attribute__((always_inline)) void document_string(const char* text, size_t n,
                                                             bool slack,
                                                             const char* tail = nullptr,
                                                             size_t tail_length = 0);

  vector_with_small_buffer buffer;
};

// Appends `text` to `out` as a JSON string, as base_formatter::string
// writes it.
inline void append_json_string(std::string& out, std::string_view text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  out += '"';
  for (size_t i = 0;;) {
    const size_t j = next_escape(p, i, n);
    out.append(text.data() + i, j - i);
    if (j == n) break;
    char escape[8];
    out.append(escape, write_escape(escape, p[j]));
    i = j + 1;
  }
  out += '"';
}

// Writes the string of `n` bytes at `text` as a JSON string at `out`, as
// base_formatter::string does, and returns the bytes written; `escapes`
// gets the count of escaped bytes. `text` must be readable 16 bytes past
// its end (a document's own string storage is), and `out` must have room
// for 2 + 6 * n + 16 bytes, or 3 * (2 + n + escapes) + 16: every 16 bytes
// are loaded, stored and tested at once, and the bytes stored past the
// text are overwritten or left beyond what the caller keeps. SSE2 only
// (the callers fall back to `string` elsewhere).
#if defined(__SSE2__)
inline size_t put_slack_string(char* out, const char* text, size_t n, size_t& escapes) noexcept {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  const __m128i top_control = _mm_set1_epi8(0x1F);
  const __m128i quote = _mm_set1_epi8(0x22);
  const __m128i backslash = _mm_set1_epi8(0x5C);
  out[0] = '"';
  size_t written = 1;
  size_t i = 0;
  size_t count = 0;
  while (i < n) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + written), bytes);
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, top_control), bytes);
    const __m128i special = _mm_or_si128(
        control, _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(special));
    const size_t left = n - i;
    const size_t at = mask != 0 ? static_cast<size_t>(__builtin_ctz(mask)) : 16;
    if (at >= left) {
      written += left;
      break;
    }
    if (at == 16) {
      i += 16;
      written += 16;
      continue;
    }
    written += at;
    written += write_escape(out + written, p[i + at]);
    ++count;
    i += at + 1;
  }
  out[written++] = '"';
  escapes = count;
  return written;
}
#endif

// The formatter that writes the layouts; its engine is
// fractured_string_builder.
struct fractured_formatter {};

// The length of `text` as a JSON string: the quotes, one per byte, and one
// more per byte that takes a backslash (control bytes count 2, although most
// are written as six-character escapes).
inline uint64_t escaped_length_estimate(std::string_view text) noexcept {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  uint64_t extra = 0;
  for (size_t i = next_escape(p, 0, n); i < n; i = next_escape(p, i + 1, n)) ++extra;
  return 2 + n + extra;
}

template <typename policy>
void base_formatter<policy>::string(std::string_view text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  // Room for the quotes and the text unchanged; each escape reserves room
  // for itself, the rest of the text and the closing quote.
  char* out = buffer.reserve(n + 2);
  out[0] = '"';
  size_t written = 1;
  size_t i = 0;
  for (;;) {
    // Every run of bytes that need no escape is copied in one move.
    const size_t j = next_escape(p, i, n);
    copy_bytes(out + written, p + i, j - i);
    written += j - i;
    if (j == n) break;
    buffer.commit(written);
    out = buffer.reserve(6 + (n - j));
    written = write_escape(out, p[j]);
    i = j + 1;
  }
  out[written++] = '"';
  buffer.commit(written);
}

template <typename policy>
void base_formatter<policy>::document_string(const char* text, size_t n, bool slack,
                                             const char* tail, size_t tail_length) {
#if defined(__SSE2__)
  if (!slack) {
    string(std::string_view(text, n));
    if (tail_length != 0) buffer.append(tail, tail_length);
    return;
  }
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  const __m128i top_control = _mm_set1_epi8(0x1F);
  const __m128i quote = _mm_set1_epi8(0x22);
  const __m128i backslash = _mm_set1_epi8(0x5C);
  // Room for the quotes, the tail and one whole block stored past the
  // text; each escape reserves the same again for the rest.
  char* out = buffer.reserve(n + 20);
  out[0] = '"';
  size_t written = 1;
  size_t i = 0;
  for (;;) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + written), bytes);
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, top_control), bytes);
    const __m128i special = _mm_or_si128(
        control, _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(special));
    const size_t left = n - i;
    const size_t at = mask != 0 ? static_cast<size_t>(__builtin_ctz(mask)) : 16;
    if (at >= left) {
      // No escape before the end of the text.
      written += left;
      break;
    }
    if (at == 16) {
      i += 16;
      written += 16;
      continue;
    }
    // An escape at i + at: what precedes it is in place.
    written += at;
    buffer.commit(written);
    const size_t j = i + at;
    out = buffer.reserve(24 + (n - j));
    written = write_escape(out, p[j]);
    i = j + 1;
    if (i == n) break;
  }
  out[written++] = '"';
  // The reservation leaves at least two bytes after the quote.
  if (tail_length == 2) {
    out[written] = tail[0];
    out[written + 1] = tail[1];
  } else if (tail_length == 1) {
    out[written] = tail[0];
  }
  buffer.commit(written + tail_length);
#else
  (void)slack;
  string(std::string_view(text, n));
  if (tail_length != 0) buffer.append(tail, tail_length);
#endif
}

}  // namespace internal
}  // namespace tarnwick

#endif
