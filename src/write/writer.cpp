// The streaming writer.
//
// Each call checks its place with one byte of state (what may come next in
// the innermost container), writes its separator and its text straight into
// the output string, and sets the state that follows. The output string is
// kept larger than the text (its tail is work space), so a token costs one
// comparison against the end of the work space; growth doubles the work
// space, and on completion the string is cut to the text.
//
// Open containers are one bit each (1 for an object) in a 64-bit word for
// the innermost 64 and a byte each in a vector below them, so nesting costs
// no recursion and only deep nesting touches memory.

#include "tarnwick/writer.h"

#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>

#include "tarnwick/implementation.h"
#include "tarnwick/parser.h"
#include "tarnwick/to_json.h"
#include "generic/to_chars_room.h"
#include "write/json_text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarnwick {
namespace {

// What may come next.
enum : uint8_t {
  st_root = 0,          // the root value
  st_array_first = 1,   // an array's first element
  st_array_next = 2,    // an array's next element, after a comma
  st_member_value = 3,  // the value of the key just written
  st_key_first = 4,     // an object's first key
  st_key_next = 5,      // an object's next key, after a comma
  st_done = 6,          // nothing: the root value is complete
  st_failed = 7,        // nothing: the writer failed
};

// The state after a value written in each state that takes one.
constexpr uint8_t after_value[4] = {st_done, st_array_next, st_array_next, st_key_next};

// Room asked for by every scalar: the longest number (24 bytes), a comma and
// a closing bracket, with slack.
constexpr size_t scalar_room = 32;

// The least and the most a growth of the work space fills.
constexpr size_t first_piece = 1024;
constexpr size_t max_piece = size_t{1} << 20;

// Whether `n` bytes at `s` are valid UTF-8. Short strings are mostly ASCII,
// which needs no validator: eight bytes at a time decide that before the
// call into the active kernel, which every other string goes to.
bool valid_utf8(const char* s, size_t n) noexcept {
  if (n <= 64) {
    uint64_t high = 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      uint64_t word;
      std::memcpy(&word, s + i, 8);
      high |= word;
    }
    for (; i < n; ++i) high |= static_cast<uint8_t>(s[i]);
    if ((high & 0x8080808080808080ull) == 0) return true;
  }
  return tarnwick::validate_utf8(s, n);
}

}  // namespace

// The parser behind raw_json(), made on first use.
struct writer::raw_parser {
  parser p;
};

writer::writer() noexcept : out_(&own_) {}

writer::writer(std::string& out) noexcept : out_(&out) {}

writer::~writer() { give_back(); }

// ---- The buffer ----

bool writer::grow(size_t n) noexcept {
  if (state_ == st_failed) return false;
  try {
    if (!open_) {
      start_ = out_->size();
      open_ = true;
      pos_ = end_ = out_->data() + start_;
    }
    const size_t used = static_cast<size_t>(pos_ - out_->data());
    const size_t size = out_->size();
    if (n > size_t(-1) / 8 - used) throw std::length_error("writer");
    // The work space is zero-filled (the only way a string grows) a piece
    // at a time, half the text so far, so that filling stays a small share
    // of the writing; the capacity grows four times over, so that moving the
    // text is rare. Capacity never filled costs address space, not memory.
    size_t piece = (size - start_) / 2;
    if (piece < first_piece) piece = first_piece;
    if (piece > max_piece) piece = max_piece;
    size_t want = size + piece;
    if (want < used + n) want = used + n;
    const size_t capacity = out_->capacity();
    if (want > capacity) {
      size_t target = capacity < (size_t{1} << 28) ? capacity * 4 : capacity + capacity / 2;
      if (target < want) target = want;
      // Only the text moves, not the work space after it.
      out_->resize(used);
      out_->reserve(target);
    }
    out_->resize(want);
    pos_ = out_->data() + used;
    end_ = out_->data() + want;
    return true;
  } catch (...) {  // std::bad_alloc or std::length_error from the string
    fail(MEMALLOC);
    return false;
  }
}

void writer::reserve(size_t bytes) noexcept {
  if (state_ == st_failed) return;
  if (!open_ && !grow(0)) return;
  const size_t used = static_cast<size_t>(pos_ - out_->data());
  if (bytes > size_t(-1) / 8 - used) {
    fail(MEMALLOC);
    return;
  }
  try {
    out_->reserve(used + bytes);
  } catch (...) {
    fail(MEMALLOC);
    return;
  }
  pos_ = out_->data() + used;
  end_ = out_->data() + out_->size();
}

void writer::sync() noexcept {
  // Cutting a string never reallocates.
  if (open_) out_->resize(static_cast<size_t>(pos_ - out_->data()));
}

void writer::give_back() noexcept {
  if (open_) out_->resize(start_);
  open_ = false;
  pos_ = end_ = nullptr;
}

void writer::fail(error_code error) noexcept {
  if (error == SUCCESS || state_ == st_failed) return;
  error_ = error;
  state_ = st_failed;
  give_back();
}

// ---- Structure ----

inline bool writer::begin_value() noexcept {
  const uint8_t s = state_;
  if (s <= st_member_value) {
    if (!ensure(scalar_room)) return false;
    if (s == st_array_next) *pos_++ = ',';
    return true;
  }
  if (s != st_failed) fail(TAPE_ERROR);
  return false;
}

inline void writer::end_value() noexcept { state_ = after_value[state_]; }

writer& writer::start_object() noexcept {
  if (!begin_value()) return *this;
  if (depth_ >= 64) {
    try {
      outer_.push_back(static_cast<uint8_t>(levels_ >> 63));
    } catch (...) {
      fail(MEMALLOC);
      return *this;
    }
  }
  *pos_++ = '{';
  levels_ = (levels_ << 1) | 1;
  ++depth_;
  state_ = st_key_first;
  return *this;
}

writer& writer::start_array() noexcept {
  if (!begin_value()) return *this;
  if (depth_ >= 64) {
    try {
      outer_.push_back(static_cast<uint8_t>(levels_ >> 63));
    } catch (...) {
      fail(MEMALLOC);
      return *this;
    }
  }
  *pos_++ = '[';
  levels_ <<= 1;
  ++depth_;
  state_ = st_array_first;
  return *this;
}

bool writer::close(uint8_t bracket, bool is_object) noexcept {
  if (state_ == st_failed) return false;
  // Nothing open, the other kind open, or a key still waiting for its value.
  if (depth_ == 0 || (levels_ & 1) != static_cast<uint64_t>(is_object) ||
      state_ == st_member_value) {
    fail(TAPE_ERROR);
    return false;
  }
  if (!ensure(2)) return false;
  *pos_++ = static_cast<char>(bracket);
  --depth_;
  levels_ >>= 1;
  if (depth_ >= 64) {
    levels_ |= static_cast<uint64_t>(outer_.back()) << 63;
    outer_.pop_back();
  }
  state_ = depth_ == 0 ? st_done : (levels_ & 1) ? st_key_next : st_array_next;
  return true;
}

writer& writer::end_object() noexcept {
  close('}', true);
  return *this;
}

writer& writer::end_array() noexcept {
  close(']', false);
  return *this;
}

// ---- Strings ----

// Writes the string with its quotes and then `tail` (0 for none), the comma
// before it written already and room for n + scalar_room made, and checks
// that it is UTF-8. Eight bytes at a time are loaded (never past the
// string), stored (up to seven bytes past its end, inside the room) and
// tested at once for bytes that need an escape and for bytes from 0x80 up;
// only a string that has some of those goes to the validator, after the
// copy. From the first escape on, the rest is written by the escape loop,
// which makes room for it escaped at six bytes a byte, once. Returns false
// when the writer failed (then the text is given back anyway).
bool writer::write_string(const char* s, size_t n, char tail) noexcept {
  // Most keys and many strings are shorter than sixteen bytes: one or two
  // overlapping words, loaded from inside the string, tested and stored
  // with no loop. Longer strings and any string with an escape take the
  // general path.
  if (n >= 16) return write_long(s, n, tail);
  uint64_t low = 0;
  uint64_t top = 0;
  uint64_t flags;
  if (n >= 8) {
    std::memcpy(&low, s, 8);
    std::memcpy(&top, s + n - 8, 8);
    flags = internal::escape_flags8(low) | internal::escape_flags8(top);
  } else {
    if (n >= 4) {
      uint32_t a, b;
      std::memcpy(&a, s, 4);
      std::memcpy(&b, s + n - 4, 4);
      low = uint64_t{a} | (uint64_t{b} << (8 * (n - 4)));
    } else {
      for (size_t i = 0; i < n; ++i) low |= uint64_t{static_cast<uint8_t>(s[i])} << (8 * i);
    }
    flags = internal::escape_flags8(low) & ((uint64_t{1} << (8 * n)) - 1);
  }
  if (flags != 0) return write_long(s, n, tail);
  char* o = pos_;
  o[0] = '"';
  std::memcpy(o + 1, &low, 8);
  if (n >= 8) std::memcpy(o + 1 + n - 8, &top, 8);
  o += 1 + n;
  *o++ = '"';
  if (tail != 0) *o++ = tail;
  pos_ = o;
  if (((low | top) & 0x8080808080808080ull) != 0 && !tarnwick::validate_utf8(s, n)) {
    fail(UTF8_ERROR);
    return false;
  }
  return true;
}

// Writes the string with its quotes and then `tail` (0 for none), the comma
// before it written already and room for n + scalar_room made, and checks
// that it is UTF-8. Eight bytes at a time are loaded (never past the
// string), stored (up to seven bytes past its end, inside the room) and
// tested at once for bytes that need an escape and for bytes from 0x80 up;
// only a string that has some of those goes to the validator, after the
// copy. From the first escape on, the rest is written by the escape loop,
// which makes room for it escaped at six bytes a byte, once. Returns false
// when the writer failed (then the text is given back anyway).
__attribute__((noinline)) bool writer::write_long(const char* s, size_t n, char tail) noexcept {
  const char* const first = s;
  const char* const end = s + n;
  char* o = pos_;
  *o++ = '"';
  uint64_t high = 0;   // bytes from 0x80 up, in bit 7 of a byte
  unsigned wide = 0;   // the same, one bit a byte, from the sixteen-byte steps
#if defined(__SSE2__)
  // Sixteen bytes a step where the string is long enough (SSE2 is part of
  // every x86-64 processor).
  {
    const __m128i top_control = _mm_set1_epi8(0x1F);
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    while (end - s >= 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), bytes);
      const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, top_control), bytes);
      const __m128i special = _mm_or_si128(
          control, _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)));
      wide |= static_cast<unsigned>(_mm_movemask_epi8(bytes));
      const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(special));
      if (mask != 0) {
        const size_t clean = static_cast<size_t>(__builtin_ctz(mask));
        return write_escaped(first, n, s + clean, o + clean, tail);
      }
      s += 16;
      o += 16;
    }
  }
#endif
  while (end - s >= 8) {
    uint64_t w;
    std::memcpy(&w, s, 8);
    std::memcpy(o, &w, 8);
    high |= w;
    const uint64_t flags = internal::escape_flags8(w);
    if (flags != 0) {
      const size_t clean = static_cast<size_t>(__builtin_ctzll(flags)) >> 3;
      return write_escaped(first, n, s + clean, o + clean, tail);
    }
    s += 8;
    o += 8;
  }
  const size_t left = static_cast<size_t>(end - s);  // 0 .. 7
  if (left != 0) {
    // The left bytes in the low bytes of w, read from inside the string:
    // the last eight bytes of a long string shifted down, or two four-byte
    // windows that overlap on equal bytes.
    uint64_t w = 0;
    if (n >= 8) {
      std::memcpy(&w, end - 8, 8);
      w >>= 8 * (8 - left);
    } else if (left >= 4) {
      uint32_t low, top;
      std::memcpy(&low, s, 4);
      std::memcpy(&top, end - 4, 4);
      w = uint64_t{low} | (uint64_t{top} << (8 * (left - 4)));
    } else {
      for (size_t i = 0; i < left; ++i) w |= uint64_t{static_cast<uint8_t>(s[i])} << (8 * i);
    }
    std::memcpy(o, &w, 8);
    high |= w;
    const uint64_t flags = internal::escape_flags8(w) & ((uint64_t{1} << (8 * left)) - 1);
    if (flags != 0) {
      const size_t clean = static_cast<size_t>(__builtin_ctzll(flags)) >> 3;
      return write_escaped(first, n, s + clean, o + clean, tail);
    }
    o += left;
  }
  *o++ = '"';
  if (tail != 0) *o++ = tail;
  pos_ = o;
  if (((high & 0x8080808080808080ull) != 0 || wide != 0) && !tarnwick::validate_utf8(first, n)) {
    fail(UTF8_ERROR);
    return false;
  }
  return true;
}

// The rest of write_string from s, a byte that needs an escape, with o
// where it goes.
bool writer::write_escaped(const char* first, size_t n, const char* s, char* o,
                           char tail) noexcept {
  const unsigned char* const p = reinterpret_cast<const unsigned char*>(first);
  size_t i = static_cast<size_t>(s - first);
  pos_ = o;
  if (n - i > (size_t(-1) - scalar_room) / 6) {
    fail(MEMALLOC);
    return false;
  }
  if (!ensure(6 * (n - i) + scalar_room)) return false;
  o = pos_;
  // Every byte may now be stored eight at a time: the room holds the rest
  // escaped at six bytes a byte.
  while (i < n) {
    o += internal::write_escape(o, p[i]);
    ++i;
    while (n - i >= 8) {
      uint64_t w;
      std::memcpy(&w, p + i, 8);
      std::memcpy(o, &w, 8);
      const uint64_t flags = internal::escape_flags8(w);
      if (flags != 0) {
        const size_t clean = static_cast<size_t>(__builtin_ctzll(flags)) >> 3;
        i += clean;
        o += clean;
        goto next;
      }
      i += 8;
      o += 8;
    }
    while (i < n && !internal::json_needs_escape[p[i]]) *o++ = static_cast<char>(p[i++]);
  next:;
  }
  *o++ = '"';
  if (tail != 0) *o++ = tail;
  pos_ = o;
  if (!valid_utf8(first, n)) {
    fail(UTF8_ERROR);
    return false;
  }
  return true;
}

writer& writer::key(std::string_view name) noexcept {
  const uint8_t s = state_;
  if (s != st_key_first && s != st_key_next) {
    if (s != st_failed) fail(TAPE_ERROR);
    return *this;
  }
  if (name.size() > size_t(-1) / 2 || !ensure(name.size() + scalar_room)) {
    fail(MEMALLOC);
    return *this;
  }
  if (s == st_key_next) *pos_++ = ',';
  if (write_string(name.data(), name.size(), ':')) state_ = st_member_value;
  return *this;
}

void writer::key_verbatim(const char* name, size_t length) noexcept {
  const uint8_t s = state_;
  if (s != st_key_first && s != st_key_next) {
    if (s != st_failed) fail(TAPE_ERROR);
    return;
  }
  if (!ensure(length + scalar_room)) return;
  char* o = pos_;
  if (s == st_key_next) *o++ = ',';
  *o++ = '"';
  internal::copy_bytes(o, name, length);
  o += length;
  o[0] = '"';
  o[1] = ':';
  pos_ = o + 2;
  state_ = st_member_value;
}

writer& writer::value(std::string_view v) noexcept {
  if (state_ > st_member_value) {
    if (state_ != st_failed) fail(TAPE_ERROR);
    return *this;
  }
  if (v.size() > size_t(-1) / 2 || !ensure(v.size() + scalar_room)) {
    fail(MEMALLOC);
    return *this;
  }
  if (!begin_value()) return *this;
  if (write_string(v.data(), v.size(), 0)) end_value();
  return *this;
}

// ---- Scalars ----

writer& writer::value(bool v) noexcept {
  if (!begin_value()) return *this;
  if (v) {
    std::memcpy(pos_, "true", 4);
    pos_ += 4;
  } else {
    std::memcpy(pos_, "false", 5);
    pos_ += 5;
  }
  end_value();
  return *this;
}

writer& writer::value(std::nullptr_t) noexcept {
  if (!begin_value()) return *this;
  std::memcpy(pos_, "null", 4);
  pos_ += 4;
  end_value();
  return *this;
}

writer& writer::value_int64(int64_t v) noexcept {
  if (!begin_value()) return *this;
  pos_ = internal::write_int64(pos_, static_cast<uint64_t>(v));
  end_value();
  return *this;
}

writer& writer::value_uint64(uint64_t v) noexcept {
  if (!begin_value()) return *this;
  pos_ = internal::write_uint64(pos_, v);
  end_value();
  return *this;
}

writer& writer::value(double v) noexcept {
  if (state_ <= st_member_value && !std::isfinite(v)) {
    fail(NUMBER_ERROR);
    return *this;
  }
  if (!begin_value()) return *this;
  // begin_value() left scalar_room bytes: the text may be stored in whole
  // words past its end.
  pos_ = internal::to_chars_in_room(pos_, v);
  end_value();
  return *this;
}

// ---- Values that are JSON already ----

writer& writer::value(dom::element v) noexcept {
  // Scalars go straight to their own calls (the text is the same as
  // to_json's); containers and big integers to the compact writer.
  const bool readable = v.document_ptr != nullptr && v.document_ptr->tape_words != nullptr;
  switch (readable ? v.kind() : static_cast<dom::element_kind>(dom::tag_root)) {
    case dom::kind_string: return value(v.as_string().value);
    case dom::kind_int64: return value_int64(v.as_int64().value);
    case dom::kind_uint64: return value_uint64(v.as_uint64().value);
    case dom::kind_double: return value(v.as_double().value);
    case dom::kind_bool: return value(v.as_bool().value);
    case dom::kind_null: return value(nullptr);
    default: break;
  }
  if (state_ <= st_member_value &&
      (v.document_ptr == nullptr || v.document_ptr->tape_words == nullptr ||
       static_cast<uint8_t>(v.kind()) == dom::tag_root)) {
    fail(INCORRECT_TYPE);
    return *this;
  }
  if (!begin_value()) return *this;
  sync();
  try {
    to_json(v, *out_);
  } catch (const tarnwick_error& e) {
    fail(e.error());
    return *this;
  } catch (...) {
    fail(MEMALLOC);
    return *this;
  }
  pos_ = end_ = out_->data() + out_->size();
  end_value();
  return *this;
}

writer& writer::raw_json(std::string_view json) noexcept {
  if (state_ > st_member_value) {
    if (state_ != st_failed) fail(TAPE_ERROR);
    return *this;
  }
  try {
    if (!raw_) {
      raw_.reset(new raw_parser());
      raw_->p.set_keep_big_integers(true);
    }
  } catch (...) {
    fail(MEMALLOC);
    return *this;
  }
  const error_code parsed = raw_->p.parse(json.data(), json.size()).error;
  if (parsed != SUCCESS) {
    fail(parsed);
    return *this;
  }
  // The parse skipped a byte-order mark; the text written must not hold one.
  if (json.size() >= 3 && std::memcmp(json.data(), "\xEF\xBB\xBF", 3) == 0) json.remove_prefix(3);
  if (json.size() > size_t(-1) / 2 || !ensure(json.size() + scalar_room)) {
    fail(MEMALLOC);
    return *this;
  }
  if (!begin_value()) return *this;
  size_t written = 0;
  const error_code minified = minify(json.data(), json.size(), pos_, written);
  if (minified != SUCCESS) {
    fail(minified);
    return *this;
  }
  pos_ += written;
  end_value();
  return *this;
}

// ---- Completion ----

error_code writer::complete() noexcept {
  error_code result = error_;
  if (result == SUCCESS && state_ != st_done) {
    result = (depth_ == 0 && state_ == st_root) ? EMPTY : INCOMPLETE_ARRAY_OR_OBJECT;
  }
  if (result == SUCCESS) {
    sync();
    last_start_ = start_;
    last_end_ = out_->size();
    open_ = false;
    pos_ = end_ = nullptr;
  } else {
    give_back();
  }
  state_ = st_root;
  error_ = SUCCESS;
  levels_ = 0;
  depth_ = 0;
  outer_.clear();
  return result;
}

tarnwick_result<std::string> writer::finish() {
  const error_code e = complete();
  if (e != SUCCESS) return {std::string(), e};
  if (out_ == &own_) {
    std::string text = std::move(own_);
    own_ = std::string();
    // A short text gives back the work space; a long one keeps its
    // capacity, most of which was never touched.
    if (text.size() <= 65536 && text.capacity() / 2 > text.size()) text.shrink_to_fit();
    last_start_ = last_end_ = 0;
    return {std::move(text), SUCCESS};
  }
  return {out_->substr(last_start_, last_end_ - last_start_), SUCCESS};
}

std::string_view writer::view() const noexcept {
  if (last_end_ > out_->size()) return std::string_view();
  return std::string_view(out_->data() + last_start_, last_end_ - last_start_);
}

void writer::reset() noexcept {
  give_back();
  state_ = st_root;
  error_ = SUCCESS;
  levels_ = 0;
  depth_ = 0;
  outer_.clear();
}

}  // namespace tarnwick
