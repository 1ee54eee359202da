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
#include "tarnwick/to_chars.h"
#include "tarnwick/to_json.h"
#include "write/json_text.h"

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

// The smallest work space, and the least a growth adds.
constexpr size_t first_piece = 4096;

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
    size_t piece = size - start_;
    if (piece < first_piece) piece = first_piece;
    if (n > size_t(-1) / 2 - used) throw std::length_error("writer");
    size_t want = size + piece;
    if (want < used + n) want = used + n;
    out_->resize(want);
    pos_ = out_->data() + used;
    end_ = out_->data() + want;
    return true;
  } catch (...) {  // std::bad_alloc or std::length_error from the string
    fail(MEMALLOC);
    return false;
  }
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
// before it written already and room for n + scalar_room made. An escape
// makes room for the rest of the string escaped at six bytes a byte, once.
void writer::write_string(const char* s, size_t n, char tail) noexcept {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
  char* o = pos_;
  *o++ = '"';
  size_t i = 0;
  bool roomy = false;
  for (;;) {
    const size_t j = internal::next_escape(p, i, n);
    internal::copy_bytes(o, p + i, j - i);
    o += j - i;
    if (j == n) break;
    if (!roomy) {
      pos_ = o;
      if (n - j > (size_t(-1) - scalar_room) / 6) {
        fail(MEMALLOC);
        return;
      }
      if (!ensure(6 * (n - j) + scalar_room)) return;
      o = pos_;
      roomy = true;
    }
    o += internal::write_escape(o, p[j]);
    i = j + 1;
  }
  *o++ = '"';
  if (tail != 0) *o++ = tail;
  pos_ = o;
}

writer& writer::key(std::string_view name) noexcept {
  const uint8_t s = state_;
  if (s != st_key_first && s != st_key_next) {
    if (s != st_failed) fail(TAPE_ERROR);
    return *this;
  }
  if (!valid_utf8(name.data(), name.size())) {
    fail(UTF8_ERROR);
    return *this;
  }
  if (name.size() > size_t(-1) / 2 || !ensure(name.size() + scalar_room)) {
    fail(MEMALLOC);
    return *this;
  }
  if (s == st_key_next) *pos_++ = ',';
  write_string(name.data(), name.size(), ':');
  if (state_ != st_failed) state_ = st_member_value;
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
  if (!valid_utf8(v.data(), v.size())) {
    fail(UTF8_ERROR);
    return *this;
  }
  if (v.size() > size_t(-1) / 2 || !ensure(v.size() + scalar_room)) {
    fail(MEMALLOC);
    return *this;
  }
  if (!begin_value()) return *this;
  write_string(v.data(), v.size(), 0);
  if (state_ != st_failed) end_value();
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
  pos_ = internal::to_chars(pos_, nullptr, v);
  end_value();
  return *this;
}

// ---- Values that are JSON already ----

writer& writer::value(dom::element v) noexcept {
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
    own_.clear();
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
