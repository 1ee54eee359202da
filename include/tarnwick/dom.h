#ifndef TARNWICK_DOM_H
#define TARNWICK_DOM_H

/// \file
/// The parsed document (a tape of 64-bit words and a buffer of string
/// records) and the handles that read it: dom::element, dom::array,
/// dom::object.
///
/// Handles are two words, copied by value, and never own anything: a handle
/// is valid while its document exists and has not been written by a later
/// parse. A finished document may be read through any number of handles on
/// any number of threads at once.
///
/// A handle that refers to no value (made by a default constructor, or the
/// value of a failed result) is safe to use: it reads a static empty tape,
/// so every accessor returns an error (INCORRECT_TYPE, or the error a result
/// carries) and every walk over it ends at once.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "tarnwick/error.h"
#include "tarnwick/export.h"

namespace tarnwick {
namespace dom {

/// The tag of a tape word, kept in its bits 63..56; bits 55..0 are the
/// payload.
enum tape_tag : uint8_t {
  tag_root = 'r',          ///< first and last word of a tape
  tag_object_open = '{',   ///< start word of an object
  tag_object_close = '}',  ///< end word of an object
  tag_array_open = '[',    ///< start word of an array
  tag_array_close = ']',   ///< end word of an array
  tag_string = '"',        ///< a string or key; payload: offset of its record
  tag_int64 = 'l',         ///< signed integer; the next word is the value
  tag_uint64 = 'u',        ///< integer from 2^63 to 2^64 - 1; the next word is the value
  tag_double = 'd',        ///< double; the next word holds its bits
  tag_big_integer = 'Z',   ///< integer beyond 64 bits; payload: offset of its text
  tag_true = 't',          ///< true
  tag_false = 'f',         ///< false
  tag_null = 'n',          ///< null
};

/// The payload bits of a tape word.
constexpr uint64_t payload_mask = 0x00FFFFFFFFFFFFFFull;

/// The tape word of `tag` with `payload` (cut to 56 bits).
constexpr uint64_t tape_word(tape_tag tag, uint64_t payload = 0) noexcept {
  return (static_cast<uint64_t>(tag) << 56) | (payload & payload_mask);
}

/// Start words keep their child count in bits 32..55, saturated at this
/// value: a stored count of saturated_count means that many or more.
constexpr uint32_t saturated_count = 0xFFFFFF;

/// What an element is: the tag of its first word, both booleans folded onto
/// 't'.
enum element_kind : uint8_t {
  kind_array = '[',        ///< an array
  kind_object = '{',       ///< an object
  kind_int64 = 'l',        ///< an integer from -2^63 to 2^63 - 1
  kind_uint64 = 'u',       ///< an integer from 2^63 to 2^64 - 1
  kind_double = 'd',       ///< a number with a fraction or an exponent
  kind_string = '"',       ///< a string
  kind_bool = 't',         ///< true or false
  kind_null = 'n',         ///< null
  kind_big_integer = 'Z',  ///< an integer beyond 64 bits, kept as its text
};

/// What a value is in JSON's own terms, without telling numbers apart: the
/// cheap test a walk switches on (kind() says which number it is).
enum class json_type : uint8_t {
  array,    ///< an array
  object,   ///< an object
  string,   ///< a string
  number,   ///< a number of any kind, big integers included
  boolean,  ///< true or false
  null,     ///< null
};

class element;
class array;
class object;

}  // namespace dom

namespace internal {
struct no_value_document_holder;
}  // namespace internal

template <>
struct tarnwick_result<dom::element>;
template <>
struct tarnwick_result<dom::array>;
template <>
struct tarnwick_result<dom::object>;

namespace dom {

/// A parsed document: the tape and the buffer of string records.
///
/// Tape words list every value in document order: word 0 and the last word
/// are root words, the root value starts at index 1. A string record is a
/// 4-byte little-endian length, the bytes, and a 0 byte; records lie back to
/// back from offset 0.
///
/// A document is reused from parse to parse; every parse writes both buffers
/// from their start, which invalidates every element taken from it before.
/// Writing (a parse) must not overlap with reading; reading needs no lock.
class TARNWICK_API document {
 public:
  /// An empty document without buffers.
  document() noexcept = default;
  ~document();
  document(const document&) = delete;
  document& operator=(const document&) = delete;
  /// Takes the other document's buffers; the other is left empty.
  document(document&& other) noexcept;
  /// Frees this document's buffers and takes the other's.
  document& operator=(document&& other) noexcept;

  /// Makes both buffers large enough for any document of `input_length` bytes
  /// that has `structural_count` structural indexes: structural_count + 5 tape
  /// words and floor(5 * (input_length + 1) / 3) + 64 string bytes. Buffers
  /// already that large are kept. Never throws: when an allocation fails (or
  /// the sizes do not fit in memory) it returns MEMALLOC and the document
  /// keeps its previous buffers and content unchanged.
  error_code allocate(size_t input_length, size_t structural_count) noexcept;
  /// Releases both buffers; the document is then as newly made.
  void clear() noexcept;

  /// Capacity of the tape, in words (0 before any allocate()).
  size_t tape_capacity() const noexcept { return tape_capacity_; }
  /// Capacity of the string buffer, in bytes (0 before any allocate()).
  size_t string_capacity() const noexcept { return string_capacity_; }

  /// The root value of a finished document (tape index 1); an element that
  /// refers to no value for a document without buffers.
  element root() const noexcept;
  /// Words used by a finished document (the first root word's payload); 0
  /// without buffers.
  uint64_t tape_length() const noexcept {
    return tape_words == nullptr ? 0 : (tape_words[0] & 0xFFFFFFFFull);
  }

  /// The tape; owned by the document.
  uint64_t* tape_words{nullptr};
  /// The string records; owned by the document.
  uint8_t* string_bytes{nullptr};

 private:
  friend struct ::tarnwick::internal::no_value_document_holder;
  // Borrows a static tape; only the holder of the empty document uses it.
  constexpr explicit document(uint64_t* borrowed_tape) noexcept : tape_words(borrowed_tape) {}

  size_t tape_capacity_{0};
  size_t string_capacity_{0};
};

}  // namespace dom

namespace internal {

/// The tape behind every handle that refers to no value: two root words
/// and nothing between them. Read as a container it is empty; read as an
/// element its tag ('r') is none of the kinds, so every accessor reports
/// INCORRECT_TYPE. Default handles point here rather than at null so that
/// no accessor needs a test of its own.
TARNWICK_API extern const uint64_t no_value_tape[2];

/// Holds the document of no_value_tape without ever destroying it (the
/// document's destructor would free the static tape).
struct no_value_document_holder {
  union {
    dom::document doc;  ///< the document over no_value_tape
  };
  /// Constant initialisation: the document exists before any code runs.
  constexpr no_value_document_holder() noexcept : doc(const_cast<uint64_t*>(no_value_tape)) {}
  /// Leaves the document alone.
  ~no_value_document_holder() {}
};

/// The document of every default handle.
TARNWICK_API extern const no_value_document_holder no_value_document;

/// For the static_assert of an unsupported element::get<T>.
template <class T>
struct unsupported_get_type {
  static constexpr bool value = false;  ///< always false, but only once T is known
};

/// The hook through which get<T>() of the element view and of the lazy
/// reader reads the types that tarnwick/mapping.h maps (containers,
/// optionals, user types, ...): mapping.h specializes it with `mapped`
/// true and a `read(value, std::string* pointer)`.
template <class T, class Enable = void>
struct get_hook {
  static constexpr bool mapped = false;  ///< no mapping for T (or mapping.h not included)
};

}  // namespace internal

namespace dom {

/// A handle on one element of a finished document: a document pointer and the
/// index of the element's first tape word. Two words, copied by value; valid
/// while its document exists and has not been written by a later parse.
///
/// The accessors make no bounds checks: a handle must point at the first
/// word of an element of a finished tape. A default-constructed element
/// refers to no value; every accessor on it returns INCORRECT_TYPE.
///
/// Results chain: operator[], at(), at_pointer() and get() are also members
/// of tarnwick_result<element>, where they pass on the result's error
/// untouched, so that
///
///     auto id = parser.parse(json)["statuses"].at(0)["user"]["id"].get<int64_t>();
///
/// is one expression with one test at its end: `id.error` is the error of the
/// step that failed (NO_SUCH_FIELD, INDEX_OUT_OF_BOUNDS, INCORRECT_TYPE, ...)
/// or the parse's own error.
class TARNWICK_API element {
 public:
  /// An element that refers to no value.
  constexpr element() noexcept = default;
  /// The element whose first tape word is `doc`'s word `index`.
  constexpr element(const document* doc, uint64_t index) noexcept
      : document_ptr(doc), tape_index(index) {}

  /// The tag of the first word, with false reported as kind_bool. An element
  /// that refers to no value reports the root tag 'r', which is no kind.
  element_kind kind() const noexcept {
    const uint8_t tag = tag_byte();
    return static_cast<element_kind>(tag == tag_false ? static_cast<uint8_t>(tag_true) : tag);
  }
  /// The value's JSON type; INCORRECT_TYPE for an element that refers to
  /// no value.
  tarnwick_result<json_type> type() const noexcept {
    switch (tag_byte()) {
      case tag_array_open:
        return {json_type::array, SUCCESS};
      case tag_object_open:
        return {json_type::object, SUCCESS};
      case tag_string:
        return {json_type::string, SUCCESS};
      case tag_int64:
      case tag_uint64:
      case tag_double:
      case tag_big_integer:
        return {json_type::number, SUCCESS};
      case tag_true:
      case tag_false:
        return {json_type::boolean, SUCCESS};
      case tag_null:
        return {json_type::null, SUCCESS};
      default:
        return {json_type::null, INCORRECT_TYPE};
    }
  }
  /// The index just past this element: a container's start word knows where
  /// its end word is, a number takes two words, anything else one.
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

  /// The array, or INCORRECT_TYPE.
  inline tarnwick_result<array> as_array() const noexcept;
  /// The object, or INCORRECT_TYPE.
  inline tarnwick_result<object> as_object() const noexcept;

  /// The unescaped bytes of a string (they may hold 0 bytes), or
  /// INCORRECT_TYPE. The view points into the document.
  tarnwick_result<std::string_view> as_string() const noexcept {
    if (tag_byte() != tag_string) return {std::string_view(), INCORRECT_TYPE};
    return {record(), SUCCESS};
  }
  /// An integer in the int64 range; a uint64 above 2^63 - 1 is
  /// NUMBER_OUT_OF_RANGE, anything else (a double, a big integer) is
  /// INCORRECT_TYPE.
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
  /// A non-negative integer of 64 bits; a negative one is
  /// NUMBER_OUT_OF_RANGE, anything else INCORRECT_TYPE.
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
  /// A double, or a 64-bit integer converted to the nearest double;
  /// anything else (a big integer included) is INCORRECT_TYPE. get<double>()
  /// also converts big integers.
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
  /// true or false, or INCORRECT_TYPE.
  tarnwick_result<bool> as_bool() const noexcept {
    const uint64_t w = word();
    if (w == tape_word(tag_true)) return {true, SUCCESS};
    if (w == tape_word(tag_false)) return {false, SUCCESS};
    return {false, INCORRECT_TYPE};
  }
  /// Whether the element is null.
  bool is_null() const noexcept { return tag_byte() == tag_null; }

  // ---- Beyond the element view proper: conveniences for hosts ----

  /// The text of an integer too large for 64 bits, exactly as written in the
  /// input (an optional '-' and the digits), or INCORRECT_TYPE; only parses
  /// that keep big integers produce such elements.
  tarnwick_result<std::string_view> as_big_integer() const noexcept {
    if (tag_byte() != tag_big_integer) return {std::string_view(), INCORRECT_TYPE};
    return {record(), SUCCESS};
  }
  /// Whether the element is a string.
  bool is_string() const noexcept { return tag_byte() == tag_string; }
  /// Whether the element is an array.
  bool is_array() const noexcept { return tag_byte() == tag_array_open; }
  /// Whether the element is an object.
  bool is_object() const noexcept { return tag_byte() == tag_object_open; }
  /// For an object, the value of the first field named `key` (compared byte
  /// for byte with the unescaped keys), or NO_SUCH_FIELD; INCORRECT_TYPE for
  /// anything but an object.
  tarnwick_result<element> find_field(std::string_view key) const noexcept;

  /// The same as find_field(key): the value of the first field named `key`,
  /// NO_SUCH_FIELD, or INCORRECT_TYPE for anything but an object.
  inline tarnwick_result<element> operator[](std::string_view key) const noexcept;
  /// Not offered: an integer would silently turn into a key (0 into a null
  /// pointer). Use at() for array elements.
  tarnwick_result<element> operator[](size_t index) const noexcept = delete;
  /// For an array, the element at `index` (from 0, walking the elements
  /// before it), or INDEX_OUT_OF_BOUNDS; INCORRECT_TYPE for anything but an
  /// array.
  tarnwick_result<element> at(size_t index) const noexcept;
  /// The value a JSON Pointer names, starting from this element.
  ///
  /// `pointer` is either a JSON Pointer ("" for this element itself, else
  /// '/'-separated reference tokens in which "~1" stands for '/' and "~0"
  /// for '~'), or its URI fragment form: '#' followed by the pointer with
  /// any byte percent-encoded ("#/a%20b" is "/a b"). Object steps take the
  /// first member of that name; array steps take an index written as "0" or
  /// as digits without a leading zero.
  ///
  /// Errors, first those of the text, found before any step is taken:
  /// INVALID_URI_FRAGMENT for a '%' not followed by two hex digits in the
  /// fragment form; INVALID_JSON_POINTER for a pointer that neither is
  /// empty nor starts with '/', and for '~' not followed by '0' or '1'.
  /// Then the error of the step that fails: NO_SUCH_FIELD for a missing
  /// member; INDEX_OUT_OF_BOUNDS for an index past the end and for "-" (the
  /// element after the last one); INVALID_JSON_POINTER for an array step
  /// that is no index ("01", "+1", "1a", ""); INCORRECT_TYPE for a step
  /// into a value that is neither an array nor an object, and for any
  /// pointer on an element that refers to no value. Allocates nothing; the
  /// pointer text need not outlive the call.
  tarnwick_result<element> at_pointer(std::string_view pointer) const noexcept;

  /// The element read as T, one of: bool, int64_t, uint64_t, int32_t,
  /// uint32_t, double, float, std::string_view, dom::array, dom::object,
  /// dom::element.
  ///
  /// Errors: INCORRECT_TYPE when the element is not of a kind that converts
  /// to T (a double is not an integer, not even 1.0); NUMBER_OUT_OF_RANGE
  /// for an integer outside T's range (a big integer is outside every
  /// integer type), and for a number whose magnitude a float or double
  /// cannot hold. Integers read as double convert as as_double() does; a
  /// big integer read as double is the correctly rounded double of its
  /// digits. A float is the double rounded to float (integers are rounded
  /// to float directly). dom::element is the element itself, INCORRECT_TYPE
  /// for an element that refers to no value.
  ///
  /// With tarnwick/mapping.h included, T may also be any type the mapping
  /// reads (every integer type, std::string, containers, optionals,
  /// variants, user types).
  template <class T>
  tarnwick_result<T> get() const noexcept {
    if constexpr (internal::get_hook<T>::mapped) {
      return internal::get_hook<T>::read(*this, nullptr);
    } else {
      static_assert(internal::unsupported_get_type<T>::value,
                    "get<T>: T must be bool, int64_t, uint64_t, int32_t, uint32_t, double, float, "
                    "std::string_view, dom::array, dom::object or dom::element, or a type that "
                    "tarnwick/mapping.h maps (include it)");
      return {T(), INCORRECT_TYPE};
    }
  }
  /// get<T>(), and on failure the JSON Pointer of the value that failed,
  /// from this element ("" for the element itself, "/user/id" for a member
  /// of a member), in `*failed_pointer` (left empty on success; may be
  /// null).
  template <class T>
  tarnwick_result<T> get(std::string* failed_pointer) const noexcept {
    if constexpr (internal::get_hook<T>::mapped) {
      return internal::get_hook<T>::read(*this, failed_pointer);
    } else {
      if (failed_pointer != nullptr) failed_pointer->clear();
      return get<T>();
    }
  }

  /// The document read; not owned. Never null for handles made by the
  /// library.
  const document* document_ptr{&::tarnwick::internal::no_value_document.doc};
  /// Index of the element's first tape word.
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
  // NUMBER_OUT_OF_RANGE for a big integer (an integer beyond every integer
  // type), INCORRECT_TYPE for anything else.
  error_code not_an_integer() const noexcept {
    return tag_byte() == tag_big_integer ? NUMBER_OUT_OF_RANGE : INCORRECT_TYPE;
  }
  // The correctly rounded double of a big integer's digits;
  // NUMBER_OUT_OF_RANGE beyond the largest double.
  tarnwick_result<double> big_integer_as_double() const noexcept;
};

/// One field of an object: the unescaped key and the value. The key points
/// into the document.
struct member {
  std::string_view key;  ///< the unescaped key (it may hold 0 bytes)
  element value;         ///< the value
};

/// What arrays and objects share: a handle on the container's start word,
/// whose low 32 bits link past the end word and whose bits 32..55 keep the
/// saturated child count. A default handle is an empty container.
class TARNWICK_API container_handle {
 public:
  /// An empty container that belongs to no document.
  constexpr container_handle() noexcept = default;
  /// The container whose start word is `doc`'s word `index`.
  constexpr container_handle(const document* doc, uint64_t index) noexcept
      : document_ptr(doc), tape_index(index) {}

  /// Whether the container has no children.
  bool empty() const noexcept { return end_link() == tape_index + 2; }
  /// The count kept in the start word, saturated at 0xFFFFFF.
  uint32_t stored_count() const noexcept {
    return static_cast<uint32_t>((start_word() >> 32) & saturated_count);
  }
  /// The container as an element.
  element as_element() const noexcept { return element(document_ptr, tape_index); }

  /// The document read; not owned.
  const document* document_ptr{&::tarnwick::internal::no_value_document.doc};
  /// Index of the start word.
  uint64_t tape_index{0};

 protected:
  /// The tape index of the first child: the word after the start word.
  uint64_t first_child() const noexcept { return tape_index + 1; }
  /// The tape index of the end word, which sits just before the start
  /// word's link.
  uint64_t end_word() const noexcept { return end_link() - 1; }

 private:
  uint64_t start_word() const noexcept { return document_ptr->tape_words[tape_index]; }
  uint64_t end_link() const noexcept { return start_word() & 0xFFFFFFFFull; }
};

/// A handle on an array's start word. Iteration visits the elements in
/// document order, whatever the stored count says.
class TARNWICK_API array : public container_handle {
 public:
  /// A forward iterator over the elements; it yields element handles by
  /// value. Iterators of one array compare equal when they are at the same
  /// element.
  class iterator {
   public:
    /// The standard iterator types: a forward iterator whose operator*
    /// yields a element by value.
    using iterator_category = std::forward_iterator_tag;
    using value_type = element;              ///< what operator* yields
    using difference_type = std::ptrdiff_t;  ///< for std::distance
    using reference = element;               ///< operator* yields a value
    using pointer = const element*;          ///< what operator-> yields

    /// An iterator that belongs to no array.
    constexpr iterator() noexcept = default;
    /// The iterator at the element whose first word is `doc`'s word `index`.
    constexpr iterator(const document* doc, uint64_t index) noexcept
        : document_ptr(doc), tape_index(index) {}
    /// The element here.
    element operator*() const noexcept { return element(document_ptr, tape_index); }
    /// The element here, for `it->kind()` and the like: a handle kept in
    /// the iterator, valid while the iterator stays where it is.
    pointer operator->() const noexcept {
      here_ = **this;
      return &here_;
    }
    /// Moves to the next element.
    iterator& operator++() noexcept {
      tape_index = element(document_ptr, tape_index).next_index();
      return *this;
    }
    /// Moves to the next element; returns the iterator as it was.
    iterator operator++(int) noexcept {
      iterator before = *this;
      ++*this;
      return before;
    }
    /// Whether both are at the same place of the same container.
    bool operator==(const iterator& other) const noexcept { return tape_index == other.tape_index; }
    /// Whether they are at different places.
    bool operator!=(const iterator& other) const noexcept { return tape_index != other.tape_index; }

   private:
    const document* document_ptr{&::tarnwick::internal::no_value_document.doc};
    uint64_t tape_index{0};
    mutable element here_;
  };

  using container_handle::container_handle;

  /// The first element.
  iterator begin() const noexcept { return iterator(document_ptr, first_child()); }
  /// Past the last element.
  iterator end() const noexcept { return iterator(document_ptr, end_word()); }
  /// The exact number of elements; walks the elements only when the stored
  /// count is saturated.
  size_t size() const noexcept;
  /// The element at `index` (0-based) in document order, or
  /// INDEX_OUT_OF_BOUNDS. Walks the preceding elements.
  tarnwick_result<element> at(size_t index) const noexcept;
};

/// A handle on an object's start word. Iteration visits the fields in
/// document order, duplicate keys included.
class TARNWICK_API object : public container_handle {
 public:
  /// A forward iterator over the fields; it yields (key, value) pairs by
  /// value.
  class iterator {
   public:
    /// The standard iterator types: a forward iterator whose operator*
    /// yields a member by value.
    using iterator_category = std::forward_iterator_tag;
    using value_type = member;              ///< what operator* yields
    using difference_type = std::ptrdiff_t;  ///< for std::distance
    using reference = member;               ///< operator* yields a value
    using pointer = const member*;          ///< what operator-> yields

    /// An iterator that belongs to no object.
    constexpr iterator() noexcept = default;
    /// The iterator at the field whose key word is `doc`'s word `index`.
    constexpr iterator(const document* doc, uint64_t index) noexcept
        : document_ptr(doc), tape_index(index) {}
    /// The field here: tape_index is the key word; the value follows it.
    member operator*() const noexcept {
      return member{element(document_ptr, tape_index).as_string().value,
                    element(document_ptr, tape_index + 1)};
    }
    /// The field here, for `it->key` and `it->value`: a pair kept in the
    /// iterator, valid while the iterator stays where it is.
    pointer operator->() const noexcept {
      here_ = **this;
      return &here_;
    }
    /// Moves to the next field.
    iterator& operator++() noexcept {
      tape_index = element(document_ptr, tape_index + 1).next_index();
      return *this;
    }
    /// Moves to the next field; returns the iterator as it was.
    iterator operator++(int) noexcept {
      iterator before = *this;
      ++*this;
      return before;
    }
    /// Whether both are at the same place of the same container.
    bool operator==(const iterator& other) const noexcept { return tape_index == other.tape_index; }
    /// Whether they are at different places.
    bool operator!=(const iterator& other) const noexcept { return tape_index != other.tape_index; }

   private:
    const document* document_ptr{&::tarnwick::internal::no_value_document.doc};
    uint64_t tape_index{0};
    mutable member here_;
  };

  using container_handle::container_handle;

  /// The first field.
  iterator begin() const noexcept { return iterator(document_ptr, first_child()); }
  /// Past the last field.
  iterator end() const noexcept { return iterator(document_ptr, end_word()); }
  /// The exact number of fields; walks them only when the stored count is
  /// saturated.
  size_t size() const noexcept;
  /// The value of the first field whose key equals `key` byte for byte, or
  /// NO_SUCH_FIELD. Duplicate keys: the first one in document order wins.
  tarnwick_result<element> find_field(std::string_view key) const noexcept;
  /// The same as find_field(key).
  inline tarnwick_result<element> operator[](std::string_view key) const noexcept;
};

}  // namespace dom

/// The result of a step that yields an element: the element, or the error.
/// Still a plain aggregate (`auto [value, error] = ...` works, and so do
/// `r.value` and `r.error`); on failure `value` refers to no value, so that
/// using it anyway is safe.
///
/// The accessors that chain (operator[], at(), at_pointer(), get()) return
/// this result's error untouched when it holds one, and otherwise apply to
/// the element.
template <>
struct tarnwick_result<dom::element> {
  dom::element value;  ///< the element; refers to no value on failure
  error_code error;    ///< SUCCESS, or what went wrong

  /// Whether the result holds an element.
  bool ok() const noexcept { return error == SUCCESS; }
  /// Whether the result holds an element.
  explicit operator bool() const noexcept { return error == SUCCESS; }
  /// The element, or throws tarnwick_error holding the code. An element is
  /// a handle: it stays valid as long as its document, not as long as the
  /// result.
  dom::element value_or_throw() const {
    if (error != SUCCESS) throw tarnwick_error(error);
    return value;
  }

  /// The element's operator[](key), or this result's error.
  tarnwick_result<dom::element> operator[](std::string_view key) const noexcept {
    if (error != SUCCESS) return {dom::element(), error};
    return value.find_field(key);
  }
  /// Not offered: an integer would silently turn into a key. Use at().
  tarnwick_result<dom::element> operator[](size_t index) const noexcept = delete;
  /// The element's at(index), or this result's error.
  tarnwick_result<dom::element> at(size_t index) const noexcept {
    if (error != SUCCESS) return {dom::element(), error};
    return value.at(index);
  }
  /// The element's at_pointer(pointer), or this result's error.
  tarnwick_result<dom::element> at_pointer(std::string_view pointer) const noexcept {
    if (error != SUCCESS) return {dom::element(), error};
    return value.at_pointer(pointer);
  }
  /// The element's get<T>(), or this result's error.
  template <class T>
  tarnwick_result<T> get() const noexcept;
  /// The element's get<T>(failed_pointer), or this result's error (with
  /// the pointer "").
  template <class T>
  tarnwick_result<T> get(std::string* failed_pointer) const noexcept {
    if (error != SUCCESS) {
      if (failed_pointer != nullptr) failed_pointer->clear();
      return {T(), error};
    }
    return value.template get<T>(failed_pointer);
  }

  // The element's own accessors, so that code written for the lazy
  // reader's results compiles here too.

  /// The element's kind(), or this result's error.
  tarnwick_result<dom::element_kind> kind() const noexcept {
    if (error != SUCCESS) return {dom::element_kind(), error};
    return {value.kind(), SUCCESS};
  }
  /// The element's type(), or this result's error.
  tarnwick_result<dom::json_type> type() const noexcept {
    if (error != SUCCESS) return {dom::json_type(), error};
    return value.type();
  }
  /// The element's as_array(), or this result's error; range-for runs over
  /// the result (zero times when it failed).
  inline tarnwick_result<dom::array> as_array() const noexcept;
  /// The element's as_object(), or this result's error; range-for runs over
  /// the result (zero times when it failed).
  inline tarnwick_result<dom::object> as_object() const noexcept;
  /// The element's as_string(), or this result's error.
  tarnwick_result<std::string_view> as_string() const noexcept {
    if (error != SUCCESS) return {std::string_view(), error};
    return value.as_string();
  }
  /// The element's as_int64(), or this result's error.
  tarnwick_result<int64_t> as_int64() const noexcept {
    if (error != SUCCESS) return {0, error};
    return value.as_int64();
  }
  /// The element's as_uint64(), or this result's error.
  tarnwick_result<uint64_t> as_uint64() const noexcept {
    if (error != SUCCESS) return {0, error};
    return value.as_uint64();
  }
  /// The element's as_double(), or this result's error.
  tarnwick_result<double> as_double() const noexcept {
    if (error != SUCCESS) return {0.0, error};
    return value.as_double();
  }
  /// The element's as_bool(), or this result's error.
  tarnwick_result<bool> as_bool() const noexcept {
    if (error != SUCCESS) return {false, error};
    return value.as_bool();
  }
  /// The element's as_big_integer(), or this result's error.
  tarnwick_result<std::string_view> as_big_integer() const noexcept {
    if (error != SUCCESS) return {std::string_view(), error};
    return value.as_big_integer();
  }
  /// Whether the result holds a null; false for a failed result.
  bool is_null() const noexcept { return error == SUCCESS && value.is_null(); }
  /// The element's find_field(key), or this result's error.
  tarnwick_result<dom::element> find_field(std::string_view key) const noexcept {
    return (*this)[key];
  }
};

/// An array, or the error met on the way to it. A plain aggregate like every
/// result (`auto [value, error] = ...`, `r.value`, `r.error`); range-for runs
/// over it as over the array, and zero times when it holds an error, so that
/// `for (dom::element e : doc["list"].as_array())` needs no test of its own.
template <>
struct tarnwick_result<dom::array> {
  dom::array value;  ///< the array; an empty one on failure
  error_code error;  ///< SUCCESS, or what went wrong

  /// The array's iterator.
  using iterator = dom::array::iterator;

  /// Whether the result holds an array.
  bool ok() const noexcept { return error == SUCCESS; }
  /// Whether the result holds an array.
  explicit operator bool() const noexcept { return error == SUCCESS; }
  /// The array, or throws tarnwick_error holding the code; on a result
  /// that is an lvalue, a reference into the result.
  const dom::array& value_or_throw() const& {
    if (error != SUCCESS) throw tarnwick_error(error);
    return value;
  }
  /// The array, or throws tarnwick_error holding the code; on a temporary
  /// result, the array itself, which outlives the result (it is a handle
  /// into the document).
  dom::array value_or_throw() && {
    if (error != SUCCESS) throw tarnwick_error(error);
    return value;
  }
  /// The first element; for a failed result, the end.
  iterator begin() const noexcept { return error == SUCCESS ? value.begin() : dom::array().begin(); }
  /// Past the last element.
  iterator end() const noexcept { return error == SUCCESS ? value.end() : dom::array().end(); }
  /// The array's at(index), or this result's error.
  inline tarnwick_result<dom::element> at(size_t index) const noexcept;
};

/// An object, or the error met on the way to it; iterated like
/// tarnwick_result<dom::array> (zero times when it holds an error).
template <>
struct tarnwick_result<dom::object> {
  dom::object value;  ///< the object; an empty one on failure
  error_code error;   ///< SUCCESS, or what went wrong

  /// The object's iterator.
  using iterator = dom::object::iterator;

  /// Whether the result holds an object.
  bool ok() const noexcept { return error == SUCCESS; }
  /// Whether the result holds an object.
  explicit operator bool() const noexcept { return error == SUCCESS; }
  /// The object, or throws tarnwick_error holding the code; on a result
  /// that is an lvalue, a reference into the result.
  const dom::object& value_or_throw() const& {
    if (error != SUCCESS) throw tarnwick_error(error);
    return value;
  }
  /// The object, or throws tarnwick_error holding the code; on a temporary
  /// result, the object itself, which outlives the result.
  dom::object value_or_throw() && {
    if (error != SUCCESS) throw tarnwick_error(error);
    return value;
  }
  /// The first field; for a failed result, the end.
  iterator begin() const noexcept { return error == SUCCESS ? value.begin() : dom::object().begin(); }
  /// Past the last field.
  iterator end() const noexcept { return error == SUCCESS ? value.end() : dom::object().end(); }
  /// The object's find_field(key), or this result's error.
  inline tarnwick_result<dom::element> find_field(std::string_view key) const noexcept;
  /// The same as find_field(key).
  inline tarnwick_result<dom::element> operator[](std::string_view key) const noexcept;
};

inline tarnwick_result<dom::array> tarnwick_result<dom::element>::as_array() const noexcept {
  if (error != SUCCESS) return {dom::array(), error};
  return value.as_array();
}

inline tarnwick_result<dom::object> tarnwick_result<dom::element>::as_object() const noexcept {
  if (error != SUCCESS) return {dom::object(), error};
  return value.as_object();
}

inline tarnwick_result<dom::element> tarnwick_result<dom::array>::at(size_t index) const noexcept {
  if (error != SUCCESS) return {dom::element(), error};
  return value.at(index);
}

inline tarnwick_result<dom::element> tarnwick_result<dom::object>::find_field(
    std::string_view key) const noexcept {
  if (error != SUCCESS) return {dom::element(), error};
  return value.find_field(key);
}

inline tarnwick_result<dom::element> tarnwick_result<dom::object>::operator[](
    std::string_view key) const noexcept {
  return find_field(key);
}

namespace dom {

inline element document::root() const noexcept {
  return tape_words == nullptr ? element() : element(this, 1);
}

inline tarnwick_result<array> element::as_array() const noexcept {
  if (tag_byte() != tag_array_open) return {array(), INCORRECT_TYPE};
  return {array(document_ptr, tape_index), SUCCESS};
}

inline tarnwick_result<object> element::as_object() const noexcept {
  if (tag_byte() != tag_object_open) return {object(), INCORRECT_TYPE};
  return {object(document_ptr, tape_index), SUCCESS};
}

inline tarnwick_result<element> element::operator[](std::string_view key) const noexcept {
  return find_field(key);
}

inline tarnwick_result<element> object::operator[](std::string_view key) const noexcept {
  return find_field(key);
}

// ---- get<T> ----

// The specializations keep the contract of element::get, documented there.
/// \cond
template <>
inline tarnwick_result<bool> element::get<bool>() const noexcept {
  return as_bool();
}

template <>
inline tarnwick_result<int64_t> element::get<int64_t>() const noexcept {
  const uint64_t w = word();
  if (w == tape_word(tag_int64)) return {static_cast<int64_t>(next_word()), SUCCESS};
  if (w == tape_word(tag_uint64)) {
    const uint64_t v = next_word();
    if (v > 9223372036854775807ull) return {0, NUMBER_OUT_OF_RANGE};
    return {static_cast<int64_t>(v), SUCCESS};
  }
  return {0, not_an_integer()};
}

template <>
inline tarnwick_result<uint64_t> element::get<uint64_t>() const noexcept {
  const uint64_t w = word();
  if (w == tape_word(tag_uint64)) return {next_word(), SUCCESS};
  if (w == tape_word(tag_int64)) {
    const int64_t v = static_cast<int64_t>(next_word());
    if (v < 0) return {0, NUMBER_OUT_OF_RANGE};
    return {static_cast<uint64_t>(v), SUCCESS};
  }
  return {0, not_an_integer()};
}

template <>
inline tarnwick_result<int32_t> element::get<int32_t>() const noexcept {
  const uint64_t w = word();
  if (w == tape_word(tag_int64)) {
    const int64_t v = static_cast<int64_t>(next_word());
    if (v < INT32_MIN || v > INT32_MAX) return {0, NUMBER_OUT_OF_RANGE};
    return {static_cast<int32_t>(v), SUCCESS};
  }
  if (w == tape_word(tag_uint64)) return {0, NUMBER_OUT_OF_RANGE};
  return {0, not_an_integer()};
}

template <>
inline tarnwick_result<uint32_t> element::get<uint32_t>() const noexcept {
  const uint64_t w = word();
  if (w == tape_word(tag_int64)) {
    const int64_t v = static_cast<int64_t>(next_word());
    if (v < 0 || v > int64_t(UINT32_MAX)) return {0, NUMBER_OUT_OF_RANGE};
    return {static_cast<uint32_t>(v), SUCCESS};
  }
  if (w == tape_word(tag_uint64)) return {0, NUMBER_OUT_OF_RANGE};
  return {0, not_an_integer()};
}

template <>
inline tarnwick_result<double> element::get<double>() const noexcept {
  if (tag_byte() == tag_big_integer) return big_integer_as_double();
  return as_double();
}

template <>
inline tarnwick_result<float> element::get<float>() const noexcept {
  const uint64_t w = word();
  // Integers round to float directly: through a double they could round
  // twice.
  if (w == tape_word(tag_int64)) {
    return {static_cast<float>(static_cast<int64_t>(next_word())), SUCCESS};
  }
  if (w == tape_word(tag_uint64)) return {static_cast<float>(next_word()), SUCCESS};
  const tarnwick_result<double> d = get<double>();
  if (d.error != SUCCESS) return {0.0f, d.error};
  // Finite doubles beyond the float range round to an infinity.
  const float f = static_cast<float>(d.value);
  if (std::isinf(f)) return {0.0f, NUMBER_OUT_OF_RANGE};
  return {f, SUCCESS};
}

template <>
inline tarnwick_result<std::string_view> element::get<std::string_view>() const noexcept {
  return as_string();
}

template <>
inline tarnwick_result<array> element::get<array>() const noexcept {
  return as_array();
}

template <>
inline tarnwick_result<object> element::get<object>() const noexcept {
  return as_object();
}

template <>
inline tarnwick_result<element> element::get<element>() const noexcept {
  if (tag_byte() == tag_root) return {element(), INCORRECT_TYPE};
  return {*this, SUCCESS};
}
/// \endcond

}  // namespace dom

template <class T>
inline tarnwick_result<T> tarnwick_result<dom::element>::get() const noexcept {
  if (error != SUCCESS) return {T(), error};
  return value.template get<T>();
}

}  // namespace tarnwick

#endif
