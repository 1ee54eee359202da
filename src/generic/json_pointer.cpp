// Pointer lookup: the JSON Pointer reader and the element view's
// at_pointer().

#include "generic/json_pointer.h"

#include <cstring>

#include "tarnwick/dom.h"

namespace tarnwick {
namespace internal {

namespace {

int hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes of a pointer text with its percent escapes undone (fragment
// form) or as they are (plain form). In a fragment every '%' must already
// be known to have two hex digits after it.
struct percent_decoder {
  const char* at;
  const char* end;
  bool fragment;

  bool done() const noexcept { return at == end; }
  // Where the byte that next() returns next starts, and how many raw bytes
  // it takes.
  size_t width() const noexcept { return fragment && *at == '%' ? 3 : 1; }
  uint8_t next() noexcept {
    if (fragment && *at == '%') {
      const uint8_t byte = static_cast<uint8_t>(hex_value(at[1]) * 16 + hex_value(at[2]));
      at += 3;
      return byte;
    }
    return static_cast<uint8_t>(*at++);
  }
};

// The bytes of a checked token with both levels of escapes undone.
struct token_decoder {
  percent_decoder bytes;

  bool done() const noexcept { return bytes.done(); }
  uint8_t next() noexcept {
    const uint8_t byte = bytes.next();
    if (byte != '~') return byte;
    // The check made sure that '0' or '1' follows.
    return bytes.next() == '0' ? '~' : '/';
  }
};

}  // namespace

// ---- Tokens ----

bool pointer_token::equals(std::string_view key) const noexcept {
  if (!escaped_) {
    return raw_.size() == key.size() &&
           (key.empty() || std::memcmp(raw_.data(), key.data(), key.size()) == 0);
  }
  // Decoding only shortens: a key longer than the raw text cannot match.
  if (key.size() > raw_.size()) return false;
  token_decoder d{{raw_.data(), raw_.data() + raw_.size(), fragment_}};
  size_t i = 0;
  while (!d.done()) {
    if (i == key.size() || d.next() != static_cast<uint8_t>(key[i])) return false;
    ++i;
  }
  return i == key.size();
}

size_t pointer_token::decode(char* out) const noexcept {
  token_decoder d{{raw_.data(), raw_.data() + raw_.size(), fragment_}};
  size_t n = 0;
  while (!d.done()) out[n++] = static_cast<char>(d.next());
  return n;
}

pointer_index pointer_token::index() const noexcept {
  token_decoder d{{raw_.data(), raw_.data() + raw_.size(), fragment_}};
  if (d.done()) return {pointer_index_kind::not_an_index, 0};
  const uint8_t first = d.next();
  if (first == '-' && d.done()) return {pointer_index_kind::past_the_end, 0};
  if (first < '0' || first > '9') return {pointer_index_kind::not_an_index, 0};
  // A leading zero only as the whole index.
  if (first == '0' && !d.done()) return {pointer_index_kind::not_an_index, 0};
  size_t value = first - '0';
  while (!d.done()) {
    const uint8_t c = d.next();
    if (c < '0' || c > '9') return {pointer_index_kind::not_an_index, 0};
    const size_t digit = c - '0';
    // Saturates: no array is that long, so the step fails as out of
    // bounds, as any index past the end does.
    value = value > (SIZE_MAX - digit) / 10 ? SIZE_MAX : value * 10 + digit;
  }
  return {pointer_index_kind::index, value};
}

// ---- The reader ----

error_code check_json_pointer(std::string_view text) noexcept {
  const bool fragment = !text.empty() && text[0] == '#';
  const char* const begin = text.data() + (fragment ? 1 : 0);
  const char* const end = text.data() + text.size();
  if (fragment) {
    for (const char* p = begin; p != end; ++p) {
      if (*p != '%') continue;
      if (end - p < 3 || hex_value(p[1]) < 0 || hex_value(p[2]) < 0) return INVALID_URI_FRAGMENT;
      p += 2;
    }
  }
  percent_decoder d{begin, end, fragment};
  if (d.done()) return SUCCESS;
  if (d.next() != '/') return INVALID_JSON_POINTER;
  while (!d.done()) {
    if (d.next() != '~') continue;
    if (d.done()) return INVALID_JSON_POINTER;
    const uint8_t escaped = d.next();
    if (escaped != '0' && escaped != '1') return INVALID_JSON_POINTER;
  }
  return SUCCESS;
}

json_pointer_reader::json_pointer_reader(std::string_view text) noexcept
    : error_(check_json_pointer(text)) {
  if (error_ != SUCCESS) return;
  fragment_ = !text.empty() && text[0] == '#';
  at_ = text.data() + (fragment_ ? 1 : 0);
  end_ = text.data() + text.size();
  if (at_ == end_) return;
  // The leading separator, '/' or (in a fragment) "%2F".
  at_ += percent_decoder{at_, end_, fragment_}.width();
  more_ = true;
}

bool json_pointer_reader::next(pointer_token& token) noexcept {
  if (!more_) return false;
  percent_decoder d{at_, end_, fragment_};
  const char* const start = at_;
  bool escaped = false;
  more_ = false;
  const char* stop = end_;
  while (!d.done()) {
    const char* const here = d.at;
    const size_t width = d.width();
    const uint8_t byte = d.next();
    if (byte == '/') {
      stop = here;
      at_ = here + width;
      more_ = true;
      break;
    }
    if (byte == '~' || width != 1) escaped = true;
  }
  token = pointer_token(std::string_view(start, static_cast<size_t>(stop - start)), fragment_,
                        escaped);
  return true;
}

}  // namespace internal

// ---- at_pointer ----

namespace dom {

tarnwick_result<element> element::at_pointer(std::string_view pointer) const noexcept {
  internal::json_pointer_reader reader(pointer);
  if (reader.error() != SUCCESS) return {element(), reader.error()};
  // An element that refers to no value has nothing to name, not even
  // itself.
  if (tag_byte() == tag_root) return {element(), INCORRECT_TYPE};
  const document* const doc = document_ptr;
  const uint64_t* const tape = doc->tape_words;
  uint64_t at = tape_index;
  internal::pointer_token token;
  while (reader.next(token)) {
    const uint64_t start = tape[at];
    const uint8_t tag = static_cast<uint8_t>(start >> 56);
    if (tag == tag_object_open) {
      const uint64_t stop = (start & 0xFFFFFFFFull) - 1;
      uint64_t k = at + 1;
      for (;;) {
        if (k == stop) return {element(), NO_SUCH_FIELD};
        const uint8_t* record = doc->string_bytes + (tape[k] & payload_mask);
        uint32_t length;
        std::memcpy(&length, record, sizeof length);
        if (token.equals(std::string_view(reinterpret_cast<const char*>(record + 4), length))) {
          break;
        }
        k = element(doc, k + 1).next_index();
      }
      at = k + 1;
    } else if (tag == tag_array_open) {
      const internal::pointer_index index = token.index();
      if (index.kind == internal::pointer_index_kind::not_an_index) {
        return {element(), INVALID_JSON_POINTER};
      }
      if (index.kind == internal::pointer_index_kind::past_the_end) {
        return {element(), INDEX_OUT_OF_BOUNDS};
      }
      const uint64_t stop = (start & 0xFFFFFFFFull) - 1;
      uint64_t k = at + 1;
      for (size_t i = 0; i != index.value; ++i) {
        if (k == stop) break;
        k = element(doc, k).next_index();
      }
      if (k == stop) return {element(), INDEX_OUT_OF_BOUNDS};
      at = k;
    } else {
      return {element(), INCORRECT_TYPE};
    }
  }
  return {element(doc, at), SUCCESS};
}

}  // namespace dom
}  // namespace tarnwick
