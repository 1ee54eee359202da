#ifndef TARNWICK_DOM_H
#define TARNWICK_DOM_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "tarnwick/error.h"
#include "tarnwick/export.h"

namespace tarnwick {
namespace dom {

// Bits 63..56 of a tape word; bits 55..0 are the payload.
enum tape_tag : uint8_t {
  tag_root = 'r',
  tag_object_open = '{',
  tag_object_close = '}',
  tag_array_open = '[',
  tag_array_close = ']',
  tag_string = '"',
  tag_int64 = 'l',
  tag_uint64 = 'u',
  tag_double = 'd',
  tag_big_integer = 'Z',
  tag_true = 't',
  tag_false = 'f',
  tag_null = 'n',
};

constexpr uint64_t payload_mask = 0x00FFFFFFFFFFFFFFull;

constexpr uint64_t tape_word(tape_tag tag, uint64_t payload = 0) noexcept {
  return (static_cast<uint64_t>(tag) << 56) | (payload & payload_mask);
}

// Start words keep their child count in bits 32..55, saturated here.
constexpr uint32_t saturated_count = 0xFFFFFF;

// What an element is: the tag of its first word, both booleans folded onto 't'.
enum element_kind : uint8_t {
  kind_array = '[',
  kind_object = '{',
  kind_int64 = 'l',
  kind_uint64 = 'u',
  kind_double = 'd',
  kind_string = '"',
  kind_bool = 't',
  kind_null = 'n',
  kind_big_integer = 'Z',
};

class element;
class array;
class object;

// A parsed document: the tape and the buffer of string records.
//
// Tape words list every value in document order: word 0 and the last word
// are root words, the root value starts at index 1. A string record is a
// 4-byte little-endian length, the bytes, and a 0 byte; records lie back to
// back from offset 0.
//
// A document is reused from parse to parse; every parse writes both buffers
// from their start, which invalidates every element taken from it before.
class TARNWICK_API document {
 public:
  document() noexcept = default;
  ~document();
  document(const document&) = delete;
  document& operator=(const document&) = delete;
  document(document&& other) noexcept;
  document& operator=(document&& other) noexcept;

  // Makes both buffers large enough for any document of `input_length` bytes
  // that has `structural_count` structural indexes: structural_count + 5 tape
  // words and floor(5 * (input_length + 1) / 3) + 64 string bytes. Buffers
  // already that large are kept. Never throws: when an allocation fails (or
  // the sizes do not fit in memory) it returns MEMALLOC and the document
  // keeps its previous buffers and content unchanged.
  error_code allocate(size_t input_length, size_t structural_count) noexcept;
  // Releases both buffers; the document is then as newly made.
  void clear() noexcept;

  // Capacities of the buffers, in words and bytes (0 before any allocate).
  size_t tape_capacity() const noexcept { return tape_capacity_; }
  size_t string_capacity() const noexcept { return string_capacity_; }

  // The root value of a finished document (tape index 1).
  element root() const noexcept;
  // Words used by a finished document (the first root word's payload).
  uint64_t tape_length() const noexcept {
    return tape_words == nullptr ? 0 : (tape_words[0] & 0xFFFFFFFFull);
  }

  uint64_t* tape_words{nullptr};
  uint8_t* string_bytes{nullptr};

 private:
  size_t tape_capacity_{0};
  size_t string_capacity_{0};
};

// A handle on one element of a finished document: a document pointer and the
// index of the element's first tape word. Two words, copied by value; valid
// while its document exists and has not been written by a later parse. There
// are no bounds checks: a handle must point at the first word of an element.
class TARNWICK_API element {
 public:
  constexpr element() noexcept = default;
  constexpr element(const document* doc, uint64_t index) noexcept
      : document_ptr(doc), tape_index(index) {}

  element_kind kind() const noexcept {
    const uint8_t tag = tag_byte();
    return static_cast<element_kind>(tag == tag_false ? static_cast<uint8_t>(tag_true) : tag);
  }
  // The index just past this element: a container's start word knows where
  // its end word is, a number takes two words, anything else one.
  uint64_t next_index() const noexcept {
    switch (tag_byte()) {
      case tag_array_open:
      case tag_object_open:
        return word() & 0xFFFFFFFFull;
      case tag_double:
      case tag_int64:
      case tag_uint64:
        return tape_index + 2;
      default:
        return tape_index + 1;
    }
  }

  inline tarnwick_result<array> as_array() const noexcept;
  inline tarnwick_result<object> as_object() const noexcept;

  tarnwick_result<std::string_view> as_string() const noexcept {
    if (tag_byte() != tag_string) return {std::string_view(), INCORRECT_TYPE};
    return {record(), SUCCESS};
  }
  tarnwick_result<int64_t> as_int64() const noexcept {
    const uint64_t w = word();
    if (w == tape_word(tag_int64)) return {static_cast<int64_t>(next_word()), SUCCESS};
    if (w == tape_word(tag_uint64)) {
      const uint64_t v = next_word();
      if (v > 9223372036854775807ull) return {0, NUMBER_OUT_OF_RANGE};
      return {static_cast<int64_t>(v), SUCCESS};
    }
    return {0, INCORRECT_TYPE};
  }
  tarnwick_result<uint64_t> as_uint64() const noexcept {
    const uint64_t w = word();
    if (w == tape_word(tag_uint64)) return {next_word(), SUCCESS};
    if (w == tape_word(tag_int64)) {
      const int64_t v = static_cast<int64_t>(next_word());
      if (v < 0) return {0, NUMBER_OUT_OF_RANGE};
      return {static_cast<uint64_t>(v), SUCCESS};
    }
    return {0, INCORRECT_TYPE};
  }
  tarnwick_result<double> as_double() const noexcept {
    const uint64_t w = word();
    if (w == tape_word(tag_double)) {
      const uint64_t bits = next_word();
      double d;
      std::memcpy(&d, &bits, sizeof d);
      return {d, SUCCESS};
    }
    if (w == tape_word(tag_uint64)) return {static_cast<double>(next_word()), SUCCESS};
    if (w == tape_word(tag_int64)) {
      return {static_cast<double>(static_cast<int64_t>(next_word())), SUCCESS};
    }
    return {0.0, INCORRECT_TYPE};
  }
  tarnwick_result<bool> as_bool() const noexcept {
    const uint64_t w = word();
    if (w == tape_word(tag_true)) return {true, SUCCESS};
    if (w == tape_word(tag_false)) return {false, SUCCESS};
    return {false, INCORRECT_TYPE};
  }
  bool is_null() const noexcept { return tag_byte() == tag_null; }

  // ---- Beyond the element view proper: conveniences for hosts ----
  // The text of an integer too large for 64 bits, exactly as written in the
  // input (an optional '-' and the digits); only parses that keep big
  // integers produce such elements.
  tarnwick_result<std::string_view> as_big_integer() const noexcept {
    if (tag_byte() != tag_big_integer) return {std::string_view(), INCORRECT_TYPE};
    return {record(), SUCCESS};
  }
  bool is_string() const noexcept { return tag_byte() == tag_string; }
  bool is_array() const noexcept { return tag_byte() == tag_array_open; }
  bool is_object() const noexcept { return tag_byte() == tag_object_open; }
  // For an object, the value of the first field named `key`; otherwise
  // INCORRECT_TYPE.
  tarnwick_result<element> find_field(std::string_view key) const noexcept;

  const document* document_ptr{nullptr};
  uint64_t tape_index{0};

 private:
  uint64_t word() const noexcept { return document_ptr->tape_words[tape_index]; }
  uint64_t next_word() const noexcept { return document_ptr->tape_words[tape_index + 1]; }
  uint8_t tag_byte() const noexcept { return static_cast<uint8_t>(word() >> 56); }
  // The record whose offset is this word's payload.
  std::string_view record() const noexcept {
    const uint8_t* at = document_ptr->string_bytes + (word() & payload_mask);
    uint32_t length;
    std::memcpy(&length, at, sizeof length);
    return std::string_view(reinterpret_cast<const char*>(at + 4), length);
  }
};

// One field of an object: the unescaped key and the value.
struct member {
  std::string_view key;
  element value;
};

// What arrays and objects share: a handle on the container's start word,
// whose low 32 bits link past the end word and whose bits 32..55 keep the
// saturated child count.
class TARNWICK_API container_handle {
 public:
  constexpr container_handle() noexcept = default;
  constexpr container_handle(const document* doc, uint64_t index) noexcept
      : document_ptr(doc), tape_index(index) {}

  bool empty() const noexcept { return end_link() == tape_index + 2; }
  // The count kept in the start word, saturated at 0xFFFFFF.
  uint32_t stored_count() const noexcept {
    return static_cast<uint32_t>((start_word() >> 32) & saturated_count);
  }
  element as_element() const noexcept { return element(document_ptr, tape_index); }

  const document* document_ptr{nullptr};
  uint64_t tape_index{0};

 protected:
  // Children run from the word after the start word to the end word, which
  // sits just before the start word's link.
  uint64_t first_child() const noexcept { return tape_index + 1; }
  uint64_t end_word() const noexcept { return end_link() - 1; }

 private:
  uint64_t start_word() const noexcept { return document_ptr->tape_words[tape_index]; }
  uint64_t end_link() const noexcept { return start_word() & 0xFFFFFFFFull; }
};

// A handle on an array's start word.
class TARNWICK_API array : public container_handle {
 public:
  class iterator {
   public:
    constexpr iterator() noexcept = default;
    constexpr iterator(const document* doc, uint64_t index) noexcept
        : document_ptr(doc), tape_index(index) {}
    element operator*() const noexcept { return element(document_ptr, tape_index); }
    iterator& operator++() noexcept {
      tape_index = element(document_ptr, tape_index).next_index();
      return *this;
    }
    iterator operator++(int) noexcept {
      iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const iterator& other) const noexcept { return tape_index == other.tape_index; }
    bool operator!=(const iterator& other) const noexcept { return tape_index != other.tape_index; }

   private:
    const document* document_ptr{nullptr};
    uint64_t tape_index{0};
  };

  using container_handle::container_handle;

  iterator begin() const noexcept { return iterator(document_ptr, first_child()); }
  iterator end() const noexcept { return iterator(document_ptr, end_word()); }
  // The exact number of elements; walks the children only when the stored
  // count is saturated.
  size_t size() const noexcept;
  // The element at `index` (0-based) in document order, or
  // INDEX_OUT_OF_BOUNDS. Walks the preceding elements.
  tarnwick_result<element> at(size_t index) const noexcept;
};

// A handle on an object's start word.
class TARNWICK_API object : public container_handle {
 public:
  class iterator {
   public:
    constexpr iterator() noexcept = default;
    constexpr iterator(const document* doc, uint64_t index) noexcept
        : document_ptr(doc), tape_index(index) {}
    // tape_index is the key word; the value follows it.
    member operator*() const noexcept {
      return member{element(document_ptr, tape_index).as_string().value,
                    element(document_ptr, tape_index + 1)};
    }
    iterator& operator++() noexcept {
      tape_index = element(document_ptr, tape_index + 1).next_index();
      return *this;
    }
    iterator operator++(int) noexcept {
      iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const iterator& other) const noexcept { return tape_index == other.tape_index; }
    bool operator!=(const iterator& other) const noexcept { return tape_index != other.tape_index; }

   private:
    const document* document_ptr{nullptr};
    uint64_t tape_index{0};
  };

  using container_handle::container_handle;

  iterator begin() const noexcept { return iterator(document_ptr, first_child()); }
  iterator end() const noexcept { return iterator(document_ptr, end_word()); }
  // The exact number of fields; walks them only when the stored count is
  // saturated.
  size_t size() const noexcept;
  // The value of the first field whose key equals `key` byte for byte, or
  // NO_SUCH_FIELD. Duplicate keys: the first one in document order wins.
  tarnwick_result<element> find_field(std::string_view key) const noexcept;
};

inline element document::root() const noexcept { return element(this, 1); }

inline tarnwick_result<array> element::as_array() const noexcept {
  if (tag_byte() != tag_array_open) return {array(), INCORRECT_TYPE};
  return {array(document_ptr, tape_index), SUCCESS};
}

inline tarnwick_result<object> element::as_object() const noexcept {
  if (tag_byte() != tag_object_open) return {object(), INCORRECT_TYPE};
  return {object(document_ptr, tape_index), SUCCESS};
}

}  // namespace dom
}  // namespace tarnwick

#endif
