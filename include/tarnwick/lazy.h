#ifndef TARNWICK_LAZY_H
#define TARNWICK_LAZY_H

/// @file
/// The lazy reader: a second front end over the same stage 1 as the element
/// view, for programs that read a few values of each document. parse() runs
/// only stage 1 (UTF-8 validation and the structural indexes); every string
/// is unescaped and every number converted when, and only when, the program
/// asks for it, with the same per-kernel routines that stage 2 uses, so the
/// values are identical to the element view's.
///
/// The vocabulary is the element view's, so that a program moves between the
/// two by changing the namespace:
///
///   tarnwick::lazy::parser p;
///   auto [doc, error] = p.parse(json);
///   for (tarnwick::lazy::value tweet : doc["statuses"].as_array()) {
///     auto name = tweet["user"]["screen_name"].get<std::string_view>();
///     auto retweets = tweet["retweet_count"].get<uint64_t>();
///   }
///
/// ## The cursor
/// A document has one cursor that moves forward through the structural
/// indexes. A value that the program does not read is skipped by counting
/// brackets over the indexes, without any string or number work. find_field
/// searches forward from the cursor and, when the key lies behind it, wraps
/// once to the object's start, so lookups in any order work and lookups in
/// document order cost nothing extra. With duplicate keys, find_field returns
/// the first match at or after the cursor (the first one of the object when
/// the object is new to the cursor).
///
/// Handles (value, array, object, field) stay usable while the container
/// that holds them is open on the cursor's path: the root is always usable,
/// a child of a container while the cursor has not left that container
/// (entering a sibling or reading an earlier sibling moves the cursor inside
/// the same container, which is fine). Using a handle after the cursor has
/// left its container, or a handle of an earlier document of the parser or
/// stream, gives OUT_OF_ORDER_ITERATION, never a stale or wrong value
/// (handles are told apart by 32-bit serials: only a handle kept across more
/// than 2^32 structural characters of later parses could pass for a current
/// one).
///
/// ## What is checked
/// Everything the program reads is checked as strictly as stage 2 checks it:
/// the grammar on the way to it (separators, colons, keys, value starts),
/// numbers, strings (escapes) and atoms. Input that ends inside an array or
/// object is INCOMPLETE_ARRAY_OR_OBJECT; content after the root value is
/// TRAILING_CONTENT when the program asks for the end (document::at_end())
/// and between the documents of a stream; a scalar root used as an array or
/// object is SCALAR_DOCUMENT_AS_VALUE. UTF-8 and unescaped control bytes are
/// checked for the whole input by stage 1.
///
/// Values that are skipped are checked for balance only: the skip counts
/// opening against closing brackets and fails with INCOMPLETE_ARRAY_OR_OBJECT
/// when the input ends first, and a skipped value may not start with a
/// closing bracket, a comma or a colon (TAPE_ERROR). It does not check the
/// kind of bracket that closes a container, the commas and colons inside
/// it, keys, strings (escapes), numbers, atoms or the nesting depth. The
/// same holds for the children count() passes over and for the rest of a
/// document that a stream moves past. A program that needs the verdict of
/// a full parse calls document::validate(), which walks the whole document
/// with every check.
///
/// ## Errors and chaining
/// Accessors return tarnwick_result; the results of value accessors chain:
/// an accessor on a failed result returns that result's error without doing
/// anything, so `doc["a"]["b"].get<int64_t>()` needs one check at the end.
/// A structural fault met while moving the cursor (TAPE_ERROR,
/// INCOMPLETE_ARRAY_OR_OBJECT, STRING_ERROR in a key) is kept: every later
/// operation on the document returns it.
///
/// ## Lifetimes and threads
/// A document, its handles and the string views it returns refer to the
/// parser and to the input: both must outlive them. A parse (or a stream
/// step) replaces the document: handles of the previous one then give
/// OUT_OF_ORDER_ITERATION, and string views of the previous one are no longer
/// valid. Handles must not outlive the parser. A parser and its documents
/// are used by one thread at a time; the cursor is shared state, so reading
/// a value is not const in effect even though the handles are.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#if defined(__SSE2__) && defined(__x86_64__)
// Part of every x86-64 processor: the string scan below uses it outside
// the kernels.
#include <emmintrin.h>
#endif

#include "tarnwick/busy_flag.h"
#include "tarnwick/dom.h"
#include "tarnwick/error.h"
#include "tarnwick/error_location.h"
#include "tarnwick/export.h"
#include "tarnwick/implementation.h"
#include "tarnwick/padded_string.h"
#include "tarnwick/parser_implementation.h"

/// \def TARNWICK_LAZY_STEP
/// Marks the steps of a walk to be inlined into the caller: a call per
/// element would cost as much as the step. Internal to this header.
#if defined(__GNUC__) || defined(__clang__)
#define TARNWICK_LAZY_STEP inline __attribute__((always_inline))
#else
#define TARNWICK_LAZY_STEP inline
#endif

namespace tarnwick {
namespace lazy {

class value;
class array;
class object;
class field;
class document;
class parser;
class document_stream;

}  // namespace lazy

// Declared before any use, so that every use sees these specializations.
template <>
struct tarnwick_result<lazy::value>;
template <>
struct tarnwick_result<lazy::document>;
template <>
struct tarnwick_result<lazy::array>;
template <>
struct tarnwick_result<lazy::object>;
template <>
struct tarnwick_result<lazy::field>;

namespace lazy {

/// What a value is (array, object, string, number, boolean or null): the
/// element view's type, so that a walk switches on the same names in both.
using json_type = dom::json_type;

namespace internal {
struct cursor;
struct cursor_core;

/// One level of the cursor's path, as handles see it. A handle names the
/// level of the container that holds it by the address of its record, and
/// that container by its serial: the handle may be read while the record's
/// serial is still its own. Internal: hosts never touch it.
struct frame_record {
  /// Serial of the container open at this level (its opening entry, shifted
  /// so that every stage 1 run has serials of its own), 0 when the cursor
  /// is not this deep or the handles of the document were made stale.
  uint32_t live{0};
  /// This record's level (0: the document).
  uint32_t level{0};
  /// The state the record belongs to.
  cursor_core* core{nullptr};
  /// The state's input and indexes while `live` is not 0, copied here so
  /// that reading a handle's first byte waits on one load fewer.
  const uint8_t* buf{nullptr};
  /// See buf.
  const uint32_t* idx{nullptr};
};

/// The part of a lazy parser's state that the inline accessors read: the
/// input's structural indexes and where the cursor stands. Internal: hosts
/// never touch it.
struct cursor_core {
  /// The input of the last stage 1 (not owned).
  const uint8_t* buf{nullptr};
  /// The structural indexes of that input.
  const uint32_t* idx{nullptr};
  /// Number of indexes.
  uint32_t count{0};
  /// Next entry the cursor looks at.
  uint32_t pos{0};
  /// Number of containers the cursor is inside.
  uint32_t depth{0};
  /// Opening entry of the container whose end the cursor has just passed.
  uint32_t closed{0xFFFFFFFFu};
  /// The first structural fault met while moving, kept.
  error_code broken{SUCCESS};
  /// Opening entries of the containers the cursor is inside; open[0] is the
  /// document.
  uint32_t* open{nullptr};
  /// Per level, the index of the array element at the cursor.
  uint32_t* element_index{nullptr};
  /// The kernel's parser object, for its number parser and unescaper.
  const tarnwick::internal::dom_parser_implementation* kernel{nullptr};
  /// Levels a container may be entered at: 1 to depth_limit - 1.
  uint32_t depth_limit{0};
  /// Free room for unescaped strings, kept until the next document.
  uint8_t* string_room{nullptr};
  /// Bytes of that room.
  size_t string_room_left{0};
  /// Per level, the record handles refer to (level 0: the document).
  frame_record* frames{nullptr};
  /// Added to an opening entry to make its serial; moves on at every stage
  /// 1 run, so that handles of an earlier run never match a later one.
  uint32_t serial_base{0};
  /// The root's serial while its document is current (kept when a fault is
  /// kept), 0 once the indexes are replaced.
  uint32_t document_serial{0};

  /// The serial of the container whose opening entry is `entry`.
  uint32_t serial_of(uint32_t entry) const noexcept { return serial_base + entry + 1; }
  /// The cursor enters the container opening at `start`, at `level` (at
  /// most one deeper than it stands).
  void open_level(uint32_t level, uint32_t start) noexcept {
    depth = level;
    open[level] = start;
    frames[level].live = serial_of(start);
    frames[level].buf = buf;
    frames[level].idx = idx;
  }
  /// The cursor goes back up to `level`: the handles of the levels it
  /// leaves become stale.
  void close_to(uint32_t level) noexcept {
    for (uint32_t l = depth; l > level; --l) frames[l].live = 0;
    depth = level;
  }
  /// Every handle of the document becomes stale (kept faults and new
  /// indexes).
  void stale_handles() noexcept {
    for (uint32_t l = 0; l <= depth; ++l) frames[l].live = 0;
  }
};

/// A flag per byte value.
struct byte_flag_table {
  /// The flags, indexed by the byte.
  uint8_t v[256];
};
/// For the bytes a value may begin with ('"', '-', the digits, '[', '{',
/// 'f', 'n' and 't'), 1 plus the json_type such a value has; 0 for the
/// others.
TARNWICK_API extern const byte_flag_table value_start;

/// Whether a value may begin with `b`.
inline bool starts_value(uint8_t b) noexcept { return value_start.v[b] != 0; }

/// What quote_or_backslash() gives when a backslash comes first.
constexpr size_t no_quote = ~size_t{0};

/// The offset of the first '"' at or after `p` when no '\\' comes before
/// it, else no_quote. A quote must lie ahead: stage 1 saw every string
/// closed, and the input is padded, so whole blocks may be read past it
/// (at most 15 bytes past the quote). Only instructions every processor of
/// the target has (this runs outside the kernels): on x86-64, 16 bytes a
/// step in one SSE2 compare per byte looked for, so that most keys and
/// short strings end in the first step (measured faster on tweets than 32
/// bytes a step); elsewhere, eight bytes a step in a plain 64-bit word.
inline size_t quote_or_backslash(const uint8_t* p) noexcept {
#if defined(__SSE2__) && defined(__x86_64__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  for (size_t at = 0;; at += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    const uint32_t quotes = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, quote)));
    const uint32_t backslashes =
        static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, backslash)));
    if ((quotes | backslashes) != 0) {
      // backslashes ^ (backslashes - 1): every bit up to the first
      // backslash (all of them without one); a quote among them comes first.
      if ((quotes & (backslashes ^ (backslashes - 1))) != 0) {
        return at + static_cast<size_t>(__builtin_ctz(quotes));
      }
      return no_quote;
    }
  }
#elif defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ && \
    (defined(__GNUC__) || defined(__clang__))
  constexpr uint64_t ones = 0x0101010101010101ull;
  constexpr uint64_t highs = 0x8080808080808080ull;
  for (size_t at = 0;; at += 8) {
    uint64_t w;
    std::memcpy(&w, p + at, sizeof w);
    // A byte of x is zero where w holds the byte looked for. The lowest
    // flagged byte of each test is exact (only bytes above a true match can
    // be flagged wrongly), so the lowest of both is the first match.
    const uint64_t q = w ^ (ones * '"');
    const uint64_t b = w ^ (ones * '\\');
    const uint64_t quotes = (q - ones) & ~q & highs;
    const uint64_t backslashes = (b - ones) & ~b & highs;
    if ((quotes | backslashes) != 0) {
      // The lowest flag below every backslash flag: a quote comes first.
      if ((quotes & (backslashes - 1) & ~backslashes) != 0 || backslashes == 0) {
        return at + static_cast<size_t>(__builtin_ctzll(quotes) >> 3);
      }
      return no_quote;
    }
  }
#else
  size_t at = 0;
  while (p[at] != '"' && p[at] != '\\') ++at;
  return p[at] == '"' ? at : no_quote;
#endif
}

template <typename Result>
class chained_value;
template <typename Result, typename Element>
class chained_iteration;

// The results whose specialization below carries accessors in a base class,
// and so are initialised as {{}, value, error}.
template <typename T>
struct has_chained_result : std::false_type {};
template <>
struct has_chained_result<value> : std::true_type {};
template <>
struct has_chained_result<document> : std::true_type {};
template <>
struct has_chained_result<array> : std::true_type {};
template <>
struct has_chained_result<object> : std::true_type {};

/// A result of `v` and `error`, whichever form tarnwick_result<T> has.
template <typename T>
tarnwick_result<T> make_result(const T& v, error_code error) noexcept {
  if constexpr (has_chained_result<T>::value) {
    return tarnwick_result<T>{{}, v, error};
  } else {
    return tarnwick_result<T>{v, error};
  }
}
}  // namespace internal

/// A handle on one value of a lazy document: where the value starts in the
/// structural indexes and which container holds it. Copied by value; reading
/// it converts nothing until an accessor asks. See the file comment for when
/// a handle is usable.
class TARNWICK_API value {
 public:
  /// An empty handle; every accessor gives UNINITIALIZED. Handles are two
  /// words, trivially copied, so that a walk passes them in registers.
  value() noexcept = default;

  /// The kind, as the element view reports it (numbers are converted to
  /// tell int64, uint64 and double apart; atoms are checked).
  tarnwick_result<dom::element_kind> kind() const noexcept;
  /// The JSON type, decided from the value's first byte alone: nothing is
  /// converted or checked (a faulty number or atom shows when it is read).
  /// TAPE_ERROR for a byte that begins no value.
  inline tarnwick_result<json_type> type() const noexcept;
  /// The number as a signed 64-bit integer: INCORRECT_TYPE for non-integers,
  /// NUMBER_OUT_OF_RANGE for integers from 2^63 up, NUMBER_ERROR or
  /// BIGINT_ERROR for a faulty number.
  inline tarnwick_result<int64_t> as_int64() const noexcept;
  /// The number as an unsigned 64-bit integer: NUMBER_OUT_OF_RANGE for
  /// negative integers, INCORRECT_TYPE for non-integers.
  inline tarnwick_result<uint64_t> as_uint64() const noexcept;
  /// The number as a double; integers are converted.
  inline tarnwick_result<double> as_double() const noexcept;
  /// true or false; INCORRECT_TYPE for other kinds, T_ATOM_ERROR or
  /// F_ATOM_ERROR for a faulty atom.
  tarnwick_result<bool> as_bool() const noexcept;
  /// True when the value is the atom null (checked).
  bool is_null() const noexcept;
  /// The unescaped string: a view into the input when it holds no escape,
  /// else written into the parser's buffer; valid until the next parse or
  /// stream step either way. STRING_ERROR for an invalid escape,
  /// INCORRECT_TYPE for other kinds.
  inline tarnwick_result<std::string_view> as_string() const noexcept;
  /// The digits of an integer beyond 64 bits, as written, when the parser
  /// keeps big integers; INCORRECT_TYPE otherwise.
  tarnwick_result<std::string_view> as_big_integer() const noexcept;
  /// The value as an array; INCORRECT_TYPE for other kinds,
  /// SCALAR_DOCUMENT_AS_VALUE for a scalar root.
  inline tarnwick_result<array> as_array() const noexcept;
  /// The value as an object; INCORRECT_TYPE for other kinds,
  /// SCALAR_DOCUMENT_AS_VALUE for a scalar root.
  inline tarnwick_result<object> as_object() const noexcept;
  /// The value as T: bool, double, float, std::string_view, any integer
  /// type, value, array or object. An integer that does not fit T (a kept
  /// big integer fits none) is NUMBER_OUT_OF_RANGE; a double is not an
  /// integer (INCORRECT_TYPE); a float is the double rounded to float
  /// (integers directly), NUMBER_OUT_OF_RANGE beyond its range.
  template <typename T>
  tarnwick_result<T> get() const noexcept;
  /// get<T>(), and on failure the JSON Pointer of the value that failed,
  /// from this value, in `*failed_pointer` (see dom::element::get).
  template <typename T>
  tarnwick_result<T> get(std::string* failed_pointer) const noexcept;

  /// For an object, the value of the field named `key` (compared with the
  /// unescaped key, byte for byte); NO_SUCH_FIELD when there is none,
  /// INCORRECT_TYPE for other kinds. Moves the cursor (see the file comment).
  tarnwick_result<value> find_field(std::string_view key) const noexcept;
  /// The same as find_field.
  tarnwick_result<value> operator[](std::string_view key) const noexcept;
  /// For an array, the element at `index` (0-based); INDEX_OUT_OF_BOUNDS
  /// past the end. Increasing indexes continue from the cursor; an index
  /// behind it, or any index after the array was stepped through by an
  /// iterator, counts from the array's start.
  tarnwick_result<value> at(size_t index) const noexcept;
  /// The value a JSON pointer designates, from this value: "" is the value
  /// itself, "/a/0" a field then an element (~0 and ~1 stand for '~' and
  /// '/'); the URI fragment form "#/a%20b" is percent-decoded first.
  /// INVALID_JSON_POINTER for a pointer that does not start with '/' or
  /// holds a bad ~ escape or array index (digits without a leading zero;
  /// '-' is INDEX_OUT_OF_BOUNDS), INVALID_URI_FRAGMENT for a bad %
  /// escape, and the errors of find_field and at on the way.
  tarnwick_result<value> at_pointer(std::string_view pointer) const noexcept;
  /// The value's text as it stands in the input (a string with its quotes,
  /// a container from its opening to its closing bracket). Does not move
  /// the cursor; a container's end is found by counting brackets.
  tarnwick_result<std::string_view> source() const noexcept;
  /// For an array, its number of elements; for an object, its number of
  /// fields. Counts over the indexes without converting anything: the
  /// container's own commas, keys and colons are checked, each child is
  /// skipped (checked for balance only). Does not move the cursor.
  tarnwick_result<size_t> count() const noexcept;

  /// The error this handle carries (a handle made from a failed result), or
  /// SUCCESS.
  error_code error() const noexcept {
    return frame_ != nullptr ? SUCCESS : static_cast<error_code>(serial_);
  }
  /// The handle as a result: the error it carries, else the value. So that
  /// `for (tarnwick_result<lazy::value> r : array)` reads the error of a
  /// failed step.
  inline operator tarnwick_result<value>() const noexcept;

 private:
  friend struct internal::cursor;
  friend class array;
  friend class object;
  friend class field;
  friend class document;
  friend class parser;
  friend class document_stream;
  template <typename Result>
  friend class internal::chained_value;
  template <typename Result, typename Element>
  friend class internal::chained_iteration;
  friend struct ::tarnwick::tarnwick_result<value>;
  friend struct ::tarnwick::tarnwick_result<field>;

  value(const internal::frame_record* frame, uint32_t start, uint32_t serial) noexcept
      : frame_(frame), start_(start), serial_(serial) {}
  // The handle carrying `error` (this one for SUCCESS).
  value with_error(error_code error) const noexcept {
    return error == SUCCESS ? *this : value(nullptr, 0, static_cast<uint32_t>(error));
  }
  // The error of a handle without a frame: the one it carries, or
  // UNINITIALIZED for an empty one.
  error_code frameless_error() const noexcept {
    return serial_ != 0 ? static_cast<error_code>(serial_) : UNINITIALIZED;
  }
  // A copy for the out-of-line paths: handed their own object, they never
  // see this one's address, so a walk keeps its handle in registers.
  value apart() const noexcept { return *this; }
  // Level of the container that holds the value (0: the document).
  uint32_t depth() const noexcept { return frame_->level; }
  // The value's first byte; the handle must be usable.
  uint8_t first_byte() const noexcept { return frame_->buf[frame_->idx[start_]]; }
  internal::cursor_core* core() const noexcept { return frame_->core; }

  // Whether the handle may be read now (see the file comment): its
  // container is still open on the cursor's path.
  bool usable() const noexcept { return frame_ != nullptr && frame_->live == serial_; }
  // The number at the handle in the common case (usable, not at the end of
  // the input, converted without fault); false sends the caller to the
  // checked path, which gives the error.
  bool quick_number(uint64_t* words) const noexcept {
    if (!usable()) return false;
    const internal::cursor_core& c = *frame_->core;
    // Any other first byte fails the number parser at once, and the checked
    // path then names the kind.
    if (start_ + 1 >= c.count) return false;
    return c.kernel->parse_number(c.buf + c.idx[start_], words) == SUCCESS;
  }
  tarnwick_result<json_type> checked_type() const noexcept;
  tarnwick_result<std::string_view> checked_string() const noexcept;
  tarnwick_result<int64_t> checked_int64() const noexcept;
  tarnwick_result<uint64_t> checked_uint64() const noexcept;
  tarnwick_result<double> checked_double() const noexcept;
  tarnwick_result<array> checked_array() const noexcept;
  // For get<T>: integers beyond 64 bits are out of every integer type's
  // range, and read as double they are the correctly rounded double of
  // their digits (NUMBER_OUT_OF_RANGE beyond the largest double).
  bool is_kept_big_integer() const noexcept;
  tarnwick_result<double> big_integer_as_double() const noexcept;
  tarnwick_result<object> checked_object() const noexcept;

  // The level record of the container that holds the value; null for an
  // empty handle or one carrying an error.
  const internal::frame_record* frame_{nullptr};
  // Entry of the value's first structural character.
  uint32_t start_{0};
  // The container's serial when the handle was made; without a frame, the
  // error the handle carries (0: none, an empty handle).
  uint32_t serial_{0};
};

/// An array of a lazy document, iterated forward:
/// `for (lazy::value v : array) { ... }`. A step that meets a fault yields a
/// handle carrying the error (`v.error()`; every accessor gives it), then the
/// iteration ends. An iterator is usable while the cursor is inside
/// its array: stepping it after the cursor has left the array (say, by a
/// lookup in an enclosing object) yields OUT_OF_ORDER_ITERATION.
class TARNWICK_API array {
 public:
  /// Input iterator over the elements; dereferencing yields the element, or
  /// a handle carrying the error that ended the iteration.
  class TARNWICK_API iterator {
   public:
    /// The standard iterator types: a single-pass input iterator whose
    /// operator* yields a value handle by value.
    using iterator_category = std::input_iterator_tag;
    using value_type = value;                ///< what operator* yields
    using difference_type = std::ptrdiff_t;  ///< for std::distance
    using reference = value;                 ///< operator* yields a handle
    /// What operator-> yields: the handle, held by the proxy.
    struct pointer {
      value held;  ///< the element
      /// The element, for `it->as_int64()`.
      const value* operator->() const noexcept { return &held; }
    };

    iterator() noexcept = default;
    /// The current element, or a handle carrying the error that ended the
    /// iteration.
    inline value operator*() const noexcept;
    /// See operator*.
    pointer operator->() const noexcept { return pointer{**this}; }
    /// Moves to the next element, skipping what the program did not read.
    inline iterator& operator++() noexcept;
    /// Moves to the next element; returns the iterator as it was, whose
    /// element stays readable while the cursor is in the array.
    iterator operator++(int) noexcept {
      iterator before = *this;
      ++*this;
      return before;
    }
    /// Iterators compare by whether they have ended (the only end is end()).
    bool operator!=(const iterator& other) const noexcept { return done_ != other.done_; }
    /// See operator!=.
    bool operator==(const iterator& other) const noexcept { return done_ == other.done_; }

   private:
    friend class array;
    void advance() noexcept;
    // Entry of the current element. Kept apart from the fields that never
    // change, so that reading those together never waits on a step's store.
    uint32_t current_{0};
    error_code error_{SUCCESS};
    // The array: the record of the level it is open at, its opening entry,
    // that level, and its serial.
    const internal::frame_record* frame_{nullptr};
    uint32_t start_{0};
    uint32_t level_{0};
    uint32_t serial_{0};
    bool done_{true};
  };

  array() noexcept = default;
  /// Starts (or restarts) the iteration at the first element.
  inline iterator begin() const noexcept;
  /// The end of every iteration.
  iterator end() const noexcept { return iterator(); }
  /// Number of elements, counted over the indexes (see value::count()).
  tarnwick_result<size_t> count() const noexcept;
  /// The element at `index` (see value::at()).
  tarnwick_result<value> at(size_t index) const noexcept;
  /// See value::at_pointer().
  tarnwick_result<value> at_pointer(std::string_view pointer) const noexcept;
  /// See value::source().
  tarnwick_result<std::string_view> source() const noexcept;
  /// The array as a plain value handle.
  value as_value() const noexcept { return handle_; }

 private:
  friend class value;
  template <typename Result, typename Element>
  friend class internal::chained_iteration;
  explicit array(const value& handle) noexcept : handle_(handle) {}
  iterator checked_begin() const noexcept;
  value handle_;
};

/// One field of an object: the key and the value.
class TARNWICK_API field {
 public:
  field() noexcept = default;
  /// The key as it stands in the input, without its quotes and with its
  /// escapes as written.
  tarnwick_result<std::string_view> key() const noexcept;
  /// The key unescaped (as value::as_string(): valid until the next parse
  /// or stream step); STRING_ERROR for an invalid escape.
  inline tarnwick_result<std::string_view> unescaped_key() const noexcept;
  /// The field's value.
  inline tarnwick_result<lazy::value> value() const noexcept;
  /// The field as a result: the error it carries, else the field.
  inline operator tarnwick_result<field>() const noexcept;

 private:
  friend class object;
  friend struct ::tarnwick::tarnwick_result<field>;
  field(const lazy::value& key, const lazy::value& v) noexcept : key_(key), value_(v) {}
  lazy::value key_;
  lazy::value value_;
};

/// An object of a lazy document: lookups by key (find_field, operator[]) and
/// forward iteration `for (lazy::field f : object) { ... }`, with the same
/// error rule as array iteration.
class TARNWICK_API object {
 public:
  /// Input iterator over the fields.
  class TARNWICK_API iterator {
   public:
    /// The standard iterator types: a single-pass input iterator whose
    /// operator* yields a field by value.
    using iterator_category = std::input_iterator_tag;
    using value_type = field;                ///< what operator* yields
    using difference_type = std::ptrdiff_t;  ///< for std::distance
    using reference = field;                 ///< operator* yields a field
    /// What operator-> yields: the field, held by the proxy.
    struct pointer {
      field held;  ///< the field
      /// The field, for `it->key()`.
      const field* operator->() const noexcept { return &held; }
    };

    iterator() noexcept = default;
    /// The current field, or a field carrying the error that ended the
    /// iteration.
    inline field operator*() const noexcept;
    /// See operator*.
    inline pointer operator->() const noexcept;
    /// Moves to the next field, skipping what the program did not read.
    inline iterator& operator++() noexcept;
    /// Moves to the next field; returns the iterator as it was.
    iterator operator++(int) noexcept {
      iterator before = *this;
      ++*this;
      return before;
    }
    /// Iterators compare by whether they have ended.
    bool operator!=(const iterator& other) const noexcept { return done_ != other.done_; }
    /// See operator!=.
    bool operator==(const iterator& other) const noexcept { return done_ == other.done_; }

   private:
    friend class object;
    void advance() noexcept;
    // Entry of the current field's value; its key is two entries before.
    // Apart from the fixed fields, as in array::iterator.
    uint32_t current_{0};
    error_code error_{SUCCESS};
    const internal::frame_record* frame_{nullptr};
    uint32_t start_{0};
    uint32_t level_{0};
    uint32_t serial_{0};
    bool done_{true};
  };

  object() noexcept = default;
  /// Starts (or restarts) the iteration at the first field.
  inline iterator begin() const noexcept;
  /// The end of every iteration.
  iterator end() const noexcept { return iterator(); }
  /// See value::find_field().
  tarnwick_result<value> find_field(std::string_view key) const noexcept;
  /// See value::find_field().
  tarnwick_result<value> operator[](std::string_view key) const noexcept;
  /// Number of fields, counted over the indexes (see value::count()).
  tarnwick_result<size_t> count() const noexcept;
  /// See value::at_pointer().
  tarnwick_result<value> at_pointer(std::string_view pointer) const noexcept;
  /// See value::source().
  tarnwick_result<std::string_view> source() const noexcept;
  /// The object as a plain value handle.
  value as_value() const noexcept { return handle_; }

 private:
  friend class value;
  template <typename Result, typename Element>
  friend class internal::chained_iteration;
  explicit object(const value& handle) noexcept : handle_(handle) {}
  iterator checked_begin() const noexcept;
  value handle_;
};

/// A lazily read document: the root value, plus the checks that concern the
/// whole input. Every value accessor applies to the root.
class TARNWICK_API document : public value {
 public:
  document() noexcept = default;
  /// SUCCESS when nothing but whitespace follows the root value,
  /// TRAILING_CONTENT otherwise (or the fault met while skipping to the
  /// root's end). Leaves the cursor after the root.
  error_code at_end() const noexcept;
  /// Walks the whole document with every check stage 2 makes (grammar,
  /// strings, numbers, atoms, depth) and at_end()'s test; returns the first
  /// fault, or SUCCESS. In a stream, checks the current document only.
  /// Does not move the cursor.
  error_code validate() const noexcept;
  /// The root as a plain value handle.
  value root() const noexcept { return *this; }

 private:
  friend class parser;
  friend class document_stream;
  explicit document(const value& root) noexcept : value(root) {}
};

namespace internal {

/// The accessors of a value, on a result that may hold an error: each one
/// returns the result's error when there is one, else forwards to the value.
template <typename Result, typename T>
struct dependent_result {
  using type = tarnwick_result<T>;  ///< the result type of an accessor returning T
};

/// The accessors of the lazy reader's value, document, array and object
/// results: each returns the result's error when it holds one, else asks the
/// value, so that a lookup chain needs one check at its end.
template <typename Result>
class chained_value {
  // Spelled through Result so that nothing is looked at before the
  // specializations below are complete.
  template <typename T>
  using result_t = typename dependent_result<Result, T>::type;

 public:
  /// See value::kind().
  result_t<dom::element_kind> kind() const noexcept {
    return failed() ? fail<dom::element_kind>() : held().kind();
  }
  /// See value::type().
  result_t<json_type> type() const noexcept {
    return failed() ? fail<json_type>() : held().type();
  }
  /// See value::as_int64().
  result_t<int64_t> as_int64() const noexcept {
    return failed() ? fail<int64_t>() : held().as_int64();
  }
  /// See value::as_uint64().
  result_t<uint64_t> as_uint64() const noexcept {
    return failed() ? fail<uint64_t>() : held().as_uint64();
  }
  /// See value::as_double().
  result_t<double> as_double() const noexcept {
    return failed() ? fail<double>() : held().as_double();
  }
  /// See value::as_bool().
  result_t<bool> as_bool() const noexcept {
    return failed() ? fail<bool>() : held().as_bool();
  }
  /// See value::is_null(); false for a failed result.
  bool is_null() const noexcept { return !failed() && held().is_null(); }
  /// See value::as_string().
  result_t<std::string_view> as_string() const noexcept {
    return failed() ? fail<std::string_view>() : held().as_string();
  }
  /// See value::as_big_integer().
  result_t<std::string_view> as_big_integer() const noexcept {
    return failed() ? fail<std::string_view>() : held().as_big_integer();
  }
  /// See value::as_array().
  result_t<array> as_array() const noexcept {
    return failed() ? fail<array>() : held().as_array();
  }
  /// See value::as_object().
  result_t<object> as_object() const noexcept {
    return failed() ? fail<object>() : held().as_object();
  }
  /// See value::get().
  template <typename T>
  result_t<T> get() const noexcept {
    return failed() ? fail<T>() : held().template get<T>();
  }
  /// See value::get(std::string*); the pointer is "" for a failed result.
  template <typename T>
  result_t<T> get(std::string* failed_pointer) const noexcept {
    if (failed()) {
      if (failed_pointer != nullptr) failed_pointer->clear();
      return fail<T>();
    }
    return held().template get<T>(failed_pointer);
  }
  /// See value::find_field().
  result_t<value> find_field(std::string_view key) const noexcept {
    return failed() ? fail<value>() : held().find_field(key);
  }
  /// See value::find_field().
  result_t<value> operator[](std::string_view key) const noexcept {
    return failed() ? fail<value>() : held().find_field(key);
  }
  /// See value::at().
  result_t<value> at(size_t index) const noexcept {
    return failed() ? fail<value>() : held().at(index);
  }
  /// See value::at_pointer().
  result_t<value> at_pointer(std::string_view pointer) const noexcept {
    return failed() ? fail<value>() : held().at_pointer(pointer);
  }
  /// See value::source().
  result_t<std::string_view> source() const noexcept {
    return failed() ? fail<std::string_view>() : held().source();
  }
  /// See value::count().
  result_t<size_t> count() const noexcept {
    return failed() ? fail<size_t>() : held().count();
  }

 private:
  const Result& self() const noexcept { return static_cast<const Result&>(*this); }
  bool failed() const noexcept { return self().error != SUCCESS; }
  const value& held() const noexcept { return self().value; }
  template <typename T>
  result_t<T> fail() const noexcept {
    return make_result<T>(T(), self().error);
  }
};

/// Iteration over a result that may hold an error: a failed result yields
/// its error once.
template <typename Container, typename Element>
class chained_iteration {
 public:
  /// Iteration over the container, or one failed element.
  typename Element::iterator begin() const noexcept;
  /// The end of every iteration.
  typename Element::iterator end() const noexcept { return typename Element::iterator(); }
};

}  // namespace internal
}  // namespace lazy

/// A value of a lazy document, or the error met on the way to it. Stays an
/// aggregate (`auto [v, e] = doc["a"];`) and chains: every value accessor
/// is offered here and returns the held error, if any. Converts to a
/// lazy::value that carries the error, so that `lazy::value v = doc["a"];`
/// and `for (lazy::value v : array)` work.
template <>
struct tarnwick_result<lazy::value> : lazy::internal::chained_value<tarnwick_result<lazy::value>> {
  /// The value; meaningful only on SUCCESS.
  lazy::value value;
  /// SUCCESS or the error.
  error_code error;

  /// True on SUCCESS.
  bool ok() const noexcept { return error == SUCCESS; }
  /// True on SUCCESS.
  explicit operator bool() const noexcept { return error == SUCCESS; }
  /// Returns the value or throws tarnwick_error holding the code.
  const lazy::value& value_or_throw() const& {
    if (error != SUCCESS) throw tarnwick_error(error);
    return value;
  }
  /// The value by value, or throws tarnwick_error holding the code: on a
  /// temporary result a reference would dangle at the end of the
  /// expression (`for (auto v : doc["a"].as_array().value_or_throw())`).
  lazy::value value_or_throw() && {
    if (error != SUCCESS) throw tarnwick_error(error);
    return value;
  }
  /// The value, carrying the error when there is one.
  operator lazy::value() const noexcept { return error == SUCCESS ? value : value.with_error(error); }
};

/// A lazy document or the error of its parse; chains like
/// tarnwick_result<lazy::value>.
template <>
struct tarnwick_result<lazy::document>
    : lazy::internal::chained_value<tarnwick_result<lazy::document>> {
  /// The document; meaningful only on SUCCESS.
  lazy::document value;
  /// SUCCESS or the error.
  error_code error;

  /// True on SUCCESS.
  bool ok() const noexcept { return error == SUCCESS; }
  /// True on SUCCESS.
  explicit operator bool() const noexcept { return error == SUCCESS; }
  /// Returns the document or throws tarnwick_error holding the code.
  const lazy::document& value_or_throw() const& {
    if (error != SUCCESS) throw tarnwick_error(error);
    return value;
  }
  /// The document by value, or throws tarnwick_error holding the code: on a
  /// temporary result a reference would dangle at the end of the
  /// expression (`for (auto v : doc["a"].as_array().value_or_throw())`).
  lazy::document value_or_throw() && {
    if (error != SUCCESS) throw tarnwick_error(error);
    return value;
  }
  /// See lazy::document::at_end(); the parse error for a failed result.
  error_code at_end() const noexcept { return error != SUCCESS ? error : value.at_end(); }
  /// See lazy::document::validate(); the parse error for a failed result.
  error_code validate() const noexcept { return error != SUCCESS ? error : value.validate(); }
};

/// An array or the error met on the way to it; iterable either way.
template <>
struct tarnwick_result<lazy::array>
    : lazy::internal::chained_iteration<tarnwick_result<lazy::array>, lazy::array> {
  /// The array; meaningful only on SUCCESS.
  lazy::array value;
  /// SUCCESS or the error.
  error_code error;
  /// Element iterator, as lazy::array's.
  using iterator = lazy::array::iterator;

  /// True on SUCCESS.
  bool ok() const noexcept { return error == SUCCESS; }
  /// True on SUCCESS.
  explicit operator bool() const noexcept { return error == SUCCESS; }
  /// Returns the array or throws tarnwick_error holding the code.
  const lazy::array& value_or_throw() const& {
    if (error != SUCCESS) throw tarnwick_error(error);
    return value;
  }
  /// The array by value, or throws tarnwick_error holding the code: on a
  /// temporary result a reference would dangle at the end of the
  /// expression (`for (auto v : doc["a"].as_array().value_or_throw())`).
  lazy::array value_or_throw() && {
    if (error != SUCCESS) throw tarnwick_error(error);
    return value;
  }
  /// See lazy::array::count().
  tarnwick_result<size_t> count() const noexcept {
    return error != SUCCESS ? tarnwick_result<size_t>{0, error} : value.count();
  }
  /// See lazy::array::at().
  tarnwick_result<lazy::value> at(size_t index) const noexcept {
    return error != SUCCESS ? lazy::internal::make_result(lazy::value(), error) : value.at(index);
  }
};

/// An object or the error met on the way to it; iterable either way.
template <>
struct tarnwick_result<lazy::object>
    : lazy::internal::chained_iteration<tarnwick_result<lazy::object>, lazy::object> {
  /// The object; meaningful only on SUCCESS.
  lazy::object value;
  /// SUCCESS or the error.
  error_code error;
  /// Field iterator, as lazy::object's.
  using iterator = lazy::object::iterator;

  /// True on SUCCESS.
  bool ok() const noexcept { return error == SUCCESS; }
  /// True on SUCCESS.
  explicit operator bool() const noexcept { return error == SUCCESS; }
  /// Returns the object or throws tarnwick_error holding the code.
  const lazy::object& value_or_throw() const& {
    if (error != SUCCESS) throw tarnwick_error(error);
    return value;
  }
  /// The object by value, or throws tarnwick_error holding the code: on a
  /// temporary result a reference would dangle at the end of the
  /// expression (`for (auto v : doc["a"].as_array().value_or_throw())`).
  lazy::object value_or_throw() && {
    if (error != SUCCESS) throw tarnwick_error(error);
    return value;
  }
  /// See lazy::object::count().
  tarnwick_result<size_t> count() const noexcept {
    return error != SUCCESS ? tarnwick_result<size_t>{0, error} : value.count();
  }
  /// See lazy::object::find_field().
  tarnwick_result<lazy::value> find_field(std::string_view key) const noexcept {
    return error != SUCCESS ? lazy::internal::make_result(lazy::value(), error)
                            : value.find_field(key);
  }
  /// See lazy::object::find_field().
  tarnwick_result<lazy::value> operator[](std::string_view key) const noexcept {
    return find_field(key);
  }
};

/// A field or the error that ended an object's iteration. Converts to a
/// lazy::field whose accessors give that error.
template <>
struct tarnwick_result<lazy::field> {
  /// The field; meaningful only on SUCCESS.
  lazy::field value;
  /// SUCCESS or the error.
  error_code error;

  /// True on SUCCESS.
  bool ok() const noexcept { return error == SUCCESS; }
  /// True on SUCCESS.
  explicit operator bool() const noexcept { return error == SUCCESS; }
  /// Returns the field or throws tarnwick_error holding the code.
  const lazy::field& value_or_throw() const& {
    if (error != SUCCESS) throw tarnwick_error(error);
    return value;
  }
  /// The field by value, or throws tarnwick_error holding the code (see
  /// tarnwick_result<lazy::value>).
  lazy::field value_or_throw() && {
    if (error != SUCCESS) throw tarnwick_error(error);
    return value;
  }
  /// The field, carrying the error when there is one.
  TARNWICK_API operator lazy::field() const noexcept;
};

namespace lazy {

/// The documents of one buffer that holds several JSON texts one after the
/// other (separated by whitespace or by nothing), each read lazily:
///
///   for (tarnwick_result<lazy::document> doc : p.parse_stream(input)) { ... }
///
/// The input is indexed `batch_size` bytes at a time (a document longer than
/// a batch makes the batch grow, up to the parser's capacity). Moving to the
/// next document skips what the program did not read of the current one
/// (balance only). A step yields a document or the error that ends the
/// stream: a stage 1 fault of a batch (bad UTF-8, an unescaped control
/// byte, an unclosed string) ends it at that batch; content between
/// documents that cannot start one (a closing bracket, a comma or a colon)
/// is TRAILING_CONTENT; a document cut off by the end of the input is
/// yielded, and reading it gives INCOMPLETE_ARRAY_OR_OBJECT (or the stage 1
/// fault of that tail).
///
/// Lifetimes: the stream refers to its parser and to the input, which must
/// both outlive it; the parser must not parse anything else meanwhile. A
/// document and its handles are usable until the next step.
class TARNWICK_API document_stream {
 public:
  /// Forward iterator over the documents.
  class TARNWICK_API iterator {
   public:
    iterator() noexcept = default;
    /// The current document, or the error that ended the stream.
    tarnwick_result<document> operator*() const noexcept;
    /// Moves to the next document.
    iterator& operator++() noexcept;
    /// The only end is the end iterator.
    bool operator!=(const iterator& other) const noexcept { return done() != other.done(); }
    /// See operator!=.
    bool operator==(const iterator& other) const noexcept { return done() == other.done(); }
    /// Byte offset in the input of the current document's first structural
    /// character.
    size_t current_offset() const noexcept;

   private:
    friend class document_stream;
    explicit iterator(document_stream* stream) noexcept : stream_(stream) {}
    bool done() const noexcept;
    document_stream* stream_{nullptr};
  };

  /// Takes over the other stream, which is left empty.
  document_stream(document_stream&& other) noexcept = default;
  /// Takes over the other stream, which is left empty.
  document_stream& operator=(document_stream&& other) noexcept = default;
  document_stream(const document_stream&) = delete;
  document_stream& operator=(const document_stream&) = delete;
  ~document_stream() = default;

  /// Starts the stream on the first call; later calls continue where the
  /// stream is.
  iterator begin() noexcept;
  /// The end of the stream.
  iterator end() noexcept { return iterator(); }
  /// The batch size in bytes; grows when a document does not fit in a batch.
  size_t batch_size() const noexcept { return batch_size_; }

 private:
  friend class parser;
  document_stream(parser& owner, const uint8_t* buf, size_t len, size_t batch_size) noexcept;
  void advance() noexcept;
  bool load_batch() noexcept;
  bool grow_batch() noexcept;
  // Ends the stream with `error`, found at byte `offset` of the input.
  void yield_error(error_code error, size_t offset = 0) noexcept;

  parser* owner_{nullptr};
  const uint8_t* buf_{nullptr};
  size_t len_{0};
  size_t batch_size_{0};
  size_t batch_start_{0};
  size_t next_batch_start_{0};
  size_t cut_document_{0};
  uint32_t next_root_{0};
  bool batch_loaded_{false};
  bool last_batch_{false};
  bool ending_{false};
  bool started_{false};
  // Whether the first step has pointed the parser's error location at this
  // stream's input; done under the parser's busy flag, never by parse_stream.
  bool input_claimed_{false};
  bool finished_{false};
  bool has_document_{false};
  size_t current_offset_{0};
  tarnwick_result<document> current_{{}, document(), EMPTY};
};

/// Runs stage 1 and hands out lazy documents, reusing its buffers from parse
/// to parse. One thread at a time: a parse (or stream step) that finds the
/// parser parsing on another thread returns PARSER_IN_USE at once and
/// changes nothing of the parser, at the cost of one atomic operation per
/// parse.
class TARNWICK_API parser {
 public:
  /// Inputs longer than `max_capacity` bytes (at most 0xFFFFFFFF) fail with
  /// CAPACITY. Containers may nest up to `max_depth` - 1 levels deep (an empty
  /// container is a level like any other); entering a deeper one fails with
  /// DEPTH_ERROR. Uses the process's active kernel.
  explicit parser(size_t max_capacity = 0xFFFFFFFF, size_t max_depth = 1024) noexcept;
  /// Uses the given kernel, which must run on this processor (else parse
  /// gives UNSUPPORTED_ARCHITECTURE).
  explicit parser(const implementation* kernel, size_t max_capacity = 0xFFFFFFFF,
                  size_t max_depth = 1024) noexcept;
  ~parser();
  /// Moving keeps the documents of the moved-from parser usable through the
  /// new one.
  parser(parser&& other) noexcept;
  /// See the move constructor.
  parser& operator=(parser&& other) noexcept;
  parser(const parser&) = delete;
  parser& operator=(const parser&) = delete;

  /// Runs stage 1 over the input (UTF-8 validation and the indexes) and
  /// nothing else. Errors: stage 1's (EMPTY, UTF8_ERROR, UNCLOSED_STRING,
  /// UNESCAPED_CHARS), CAPACITY, MEMALLOC, UNSUPPORTED_ARCHITECTURE. The
  /// input must outlive the document.
  tarnwick_result<document> parse(const padded_string& input) noexcept;
  /// Not offered: the document reads its input, which a temporary would no longer be.
  tarnwick_result<document> parse(padded_string&&) noexcept = delete;  // the input must outlive the document: pass a named padded_string, not a temporary
  /// The same for a buffer of unknown padding: the text is first copied into
  /// a padded buffer that the parser keeps (the document refers to it).
  tarnwick_result<document> parse(const char* buf, size_t len) noexcept;
  /// The same in place, without that copy, for a text inside a larger
  /// buffer (a line of a file read whole or mapped): at least
  /// TARNWICK_PADDING readable bytes must follow the text, whatever they
  /// hold; nothing there is taken for part of the document. The buffer must
  /// outlive the document.
  tarnwick_result<document> parse_in_place(const char* buf, size_t len) noexcept;
  /// The documents of a buffer holding several JSON texts (see
  /// document_stream for the rules and lifetimes).
  document_stream parse_stream(const padded_string& input, size_t batch_size = 1 << 20) noexcept;
  /// Not offered: the stream reads its input at every step, which a temporary would no longer be.
  document_stream parse_stream(padded_string&&, size_t = 0) noexcept = delete;  // the input must outlive the stream: pass a named padded_string, not a temporary

  /// Integers beyond 64 bits: read as kind_big_integer (as_big_integer()
  /// gives their digits) when set, otherwise BIGINT_ERROR. Off by default.
  void set_keep_big_integers(bool keep) noexcept;
  /// See set_keep_big_integers.
  bool keep_big_integers() const noexcept { return keep_big_integers_; }
  /// Largest input accepted.
  size_t max_capacity() const noexcept { return max_capacity_; }
  /// Depth bound (see the constructor).
  size_t max_depth() const noexcept { return max_depth_; }
  /// The kernel that parses: the one given, else the active one.
  const implementation* kernel() const noexcept;

  /// The byte offset in the input of the last fault met since the last
  /// parse or stream step began: for stage 1's faults the element view's
  /// offset (the quote left open, the first faulty byte); for a fault kept
  /// while reading or found by validate(), the structural character at
  /// which it was found, or the input's length when the input ended first;
  /// for TRAILING_CONTENT between documents, that content. In a stream,
  /// offsets count from the start of the stream's input. 0 for CAPACITY,
  /// MEMALLOC, EMPTY, UNSUPPORTED_ARCHITECTURE and when nothing failed.
  size_t error_offset() const noexcept;
  /// The line and column (both from 1, the column in bytes) of
  /// error_offset() in the input of the last parse or stream; {1, 1} when
  /// nothing failed. Counted when asked. The input given to
  /// parse(const padded_string&) or parse_stream() must still exist.
  text_location error_location() const noexcept;

 private:
  friend class document_stream;
  // Makes the shared state on first use and the kernel's parser object with
  // room for `len` bytes.
  error_code prepare(size_t len) noexcept;
  // `base`: where buf lies in the input whose offsets error_offset() gives.
  tarnwick_result<document> parse_padded(const uint8_t* buf, size_t len,
                                         size_t base = 0) noexcept;
  // The input that error_location() reads.
  void keep_input(const uint8_t* buf, size_t len) noexcept;

  const implementation* kernel_{nullptr};
  size_t max_capacity_{0};
  size_t max_depth_{0};
  bool keep_big_integers_{false};
  std::unique_ptr<internal::cursor> state_;
  // Set while a parse or stream step runs (PARSER_IN_USE for another).
  tarnwick::internal::busy_flag busy_;
};

template <typename T>
TARNWICK_LAZY_STEP tarnwick_result<T> value::get() const noexcept {
  if constexpr (std::is_same_v<T, bool>) {
    return as_bool();
  } else if constexpr (std::is_same_v<T, double>) {
    const tarnwick_result<double> r = as_double();
    if (r.error == INCORRECT_TYPE && apart().is_kept_big_integer()) {
      return apart().big_integer_as_double();
    }
    return r;
  } else if constexpr (std::is_same_v<T, float>) {
    // Integers round to float directly: through a double they could round
    // twice.
    const tarnwick_result<int64_t> i = as_int64();
    if (i.error == SUCCESS) return {static_cast<float>(i.value), SUCCESS};
    const tarnwick_result<uint64_t> u = as_uint64();
    if (u.error == SUCCESS) return {static_cast<float>(u.value), SUCCESS};
    const tarnwick_result<double> d = get<double>();
    if (d.error != SUCCESS) return {0.0f, d.error};
    const float f = static_cast<float>(d.value);
    if (f - f != 0.0f) return {0.0f, NUMBER_OUT_OF_RANGE};  // an infinity
    return {f, SUCCESS};
  } else if constexpr (std::is_same_v<T, std::string_view>) {
    return as_string();
  } else if constexpr (std::is_same_v<T, array>) {
    return as_array();
  } else if constexpr (std::is_same_v<T, object>) {
    return as_object();
  } else if constexpr (std::is_same_v<T, value>) {
    return internal::make_result(*this, error());
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    const tarnwick_result<int64_t> r = as_int64();
    if (r.error == INCORRECT_TYPE && apart().is_kept_big_integer()) return {T(), NUMBER_OUT_OF_RANGE};
    if (r.error != SUCCESS) return {T(), r.error};
    if (r.value < int64_t(std::numeric_limits<T>::min()) ||
        r.value > int64_t(std::numeric_limits<T>::max())) {
      return {T(), NUMBER_OUT_OF_RANGE};
    }
    return {T(r.value), SUCCESS};
  } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
    const tarnwick_result<uint64_t> r = as_uint64();
    if (r.error == INCORRECT_TYPE && apart().is_kept_big_integer()) return {T(), NUMBER_OUT_OF_RANGE};
    if (r.error != SUCCESS) return {T(), r.error};
    if (r.value > uint64_t(std::numeric_limits<T>::max())) return {T(), NUMBER_OUT_OF_RANGE};
    return {T(r.value), SUCCESS};
  } else if constexpr (::tarnwick::internal::get_hook<T>::mapped) {
    // What tarnwick/mapping.h maps: containers, optionals, user types.
    return ::tarnwick::internal::get_hook<T>::read(*this, nullptr);
  } else {
    static_assert(sizeof(T) == 0, "get<T>: T must be bool, double, float, std::string_view, an "
                                  "integer type, or lazy::value, array or object, or a type "
                                  "that tarnwick/mapping.h maps (include it)");
  }
}

template <typename T>
tarnwick_result<T> value::get(std::string* failed_pointer) const noexcept {
  if constexpr (::tarnwick::internal::get_hook<T>::mapped) {
    return ::tarnwick::internal::get_hook<T>::read(*this, failed_pointer);
  } else {
    if (failed_pointer != nullptr) failed_pointer->clear();
    return get<T>();
  }
}

// ---- Inline fast paths ----
// The common steps of a walk stay in the caller: reading a number that is
// usable and well formed, and stepping over a scalar element or one the
// cursor has just closed. Anything else goes to the checked out-of-line
// path, which does the whole work again and reports the error.

TARNWICK_LAZY_STEP tarnwick_result<int64_t> value::as_int64() const noexcept {
  uint64_t w[2];
  if (quick_number(w) && w[0] == dom::tape_word(dom::tag_int64)) {
    return {static_cast<int64_t>(w[1]), SUCCESS};
  }
  return apart().checked_int64();
}

TARNWICK_LAZY_STEP tarnwick_result<uint64_t> value::as_uint64() const noexcept {
  uint64_t w[2];
  if (quick_number(w) && (w[0] == dom::tape_word(dom::tag_uint64) ||
                          (w[0] == dom::tape_word(dom::tag_int64) && int64_t(w[1]) >= 0))) {
    return {w[1], SUCCESS};
  }
  return apart().checked_uint64();
}

TARNWICK_LAZY_STEP tarnwick_result<double> value::as_double() const noexcept {
  uint64_t w[2];
  if (quick_number(w)) {
    if (w[0] == dom::tape_word(dom::tag_double)) {
      double d;
      std::memcpy(&d, &w[1], sizeof d);
      return {d, SUCCESS};
    }
    if (w[0] == dom::tape_word(dom::tag_int64)) {
      return {static_cast<double>(static_cast<int64_t>(w[1])), SUCCESS};
    }
    return {static_cast<double>(w[1]), SUCCESS};
  }
  return apart().checked_double();
}

TARNWICK_LAZY_STEP tarnwick_result<json_type> value::type() const noexcept {
  if (usable()) {
    const uint8_t t = internal::value_start.v[first_byte()];
    if (t != 0) return {static_cast<json_type>(t - 1), SUCCESS};
  }
  return apart().checked_type();
}

TARNWICK_LAZY_STEP tarnwick_result<std::string_view> value::as_string() const noexcept {
  // The common case: a usable string whose room is at hand and whose
  // escapes are sound. The run up to the next index bounds the unescaped
  // text (the entry after the last one always exists); the unescaper
  // writes whole blocks, up to 64 bytes past its end.
  if (usable()) {
    const uint32_t at = frame_->idx[start_];
    const uint8_t* const quote = frame_->buf + at;
    if (*quote != '"') return apart().checked_string();
    // Without a backslash the string is its bytes as they stand (stage 1
    // checked their UTF-8 and that no control byte is among them): a view
    // into the input, which outlives the document anyway.
    const uint8_t* const text = quote + 1;
    const size_t plain = internal::quote_or_backslash(text);
    if (plain != internal::no_quote) {
      return {std::string_view(reinterpret_cast<const char*>(text), plain), SUCCESS};
    }
    internal::cursor_core& c = *frame_->core;
    if (c.string_room_left >= size_t(c.idx[start_ + 1] - at) + 64) {
      uint8_t* const dst = c.string_room;
      const uint8_t* const end = c.kernel->parse_string(c.buf + at + 1, dst, false);
      if (end != nullptr) {
        const size_t length = static_cast<size_t>(end - dst);
        c.string_room += length;
        c.string_room_left -= length;
        return {std::string_view(reinterpret_cast<const char*>(dst), length), SUCCESS};
      }
    }
  }
  return apart().checked_string();
}

inline value::operator tarnwick_result<value>() const noexcept {
  const error_code e = error();
  return e == SUCCESS ? internal::make_result(*this, SUCCESS) : internal::make_result(value(), e);
}

inline field::operator tarnwick_result<field>() const noexcept {
  const error_code e = value_.error();
  if (e != SUCCESS) return {field(), e};
  return {*this, SUCCESS};
}

TARNWICK_LAZY_STEP tarnwick_result<array> value::as_array() const noexcept {
  if (usable() && first_byte() == '[') {
    return internal::make_result(array(*this), SUCCESS);
  }
  return apart().checked_array();
}

TARNWICK_LAZY_STEP tarnwick_result<object> value::as_object() const noexcept {
  if (usable() && first_byte() == '{') {
    return internal::make_result(object(*this), SUCCESS);
  }
  return apart().checked_object();
}

TARNWICK_LAZY_STEP array::iterator array::begin() const noexcept {
  // The common case: the cursor stands at the array (just handed out by an
  // iteration or a lookup), the array is not empty and fits the depth.
  if (handle_.usable()) {
    internal::cursor_core& c = *handle_.frame_->core;
    const uint32_t level = handle_.frame_->level + 1;
    const uint32_t first = handle_.start_ + 1;
    if (c.depth + 1 == level && c.pos == handle_.start_ && first < c.count &&
        level < c.depth_limit) {
      const uint8_t b = c.buf[c.idx[first]];
      if (b == ']') {
        // Empty: the cursor passes it at once.
        c.pos = first + 1;
        c.closed = handle_.start_;
        return iterator();
      }
      if (!internal::starts_value(b)) {
        iterator slow = checked_begin();
        return slow;
      }
      c.open_level(level, handle_.start_);
      c.element_index[level] = 0;
      c.pos = first;
      c.closed = 0xFFFFFFFFu;
      iterator it;
      it.frame_ = c.frames + level;
      it.start_ = handle_.start_;
      it.level_ = level;
      it.serial_ = c.frames[level].live;
      it.current_ = first;
      it.done_ = false;
      return it;
    }
  }
  // Made apart and copied (see operator++).
  iterator slow = checked_begin();
  return slow;
}

TARNWICK_LAZY_STEP value array::iterator::operator*() const noexcept {
  // A failed step leaves its error here, and the handle carries it: every
  // accessor tests the handle's error first.
  if (error_ != SUCCESS) return value().with_error(error_);
  return value(frame_, current_, serial_);
}

TARNWICK_LAZY_STEP object::iterator object::begin() const noexcept {
  // As array::begin(): the cursor stands at the object, which fits the
  // depth; empty, or its first field well formed.
  if (handle_.usable()) {
    internal::cursor_core& c = *handle_.frame_->core;
    const uint32_t level = handle_.frame_->level + 1;
    const uint32_t first = handle_.start_ + 1;
    if (c.depth + 1 == level && c.pos == handle_.start_ && first + 2 < c.count &&
        level < c.depth_limit) {
      const uint8_t b = c.buf[c.idx[first]];
      if (b == '}') {
        c.pos = first + 1;
        c.closed = handle_.start_;
        return iterator();
      }
      if (b == '"' && c.buf[c.idx[first + 1]] == ':' &&
          internal::starts_value(c.buf[c.idx[first + 2]])) {
        c.open_level(level, handle_.start_);
        c.element_index[level] = 0;
        c.pos = first + 2;
        c.closed = 0xFFFFFFFFu;
        iterator it;
        it.frame_ = c.frames + level;
        it.start_ = handle_.start_;
        it.level_ = level;
        it.serial_ = c.frames[level].live;
        it.current_ = first + 2;
        it.done_ = false;
        return it;
      }
    }
  }
  // Made apart and copied (see operator++).
  iterator slow = checked_begin();
  return slow;
}

inline tarnwick_result<std::string_view> field::unescaped_key() const noexcept {
  return key_.as_string();
}

inline tarnwick_result<value> field::value() const noexcept {
  return internal::make_result(value_, value_.error());
}

TARNWICK_LAZY_STEP field object::iterator::operator*() const noexcept {
  if (error_ != SUCCESS) return field(value().with_error(error_), value().with_error(error_));
  return field(value(frame_, current_ - 2, serial_), value(frame_, current_, serial_));
}

inline object::iterator::pointer object::iterator::operator->() const noexcept {
  return pointer{**this};
}

TARNWICK_LAZY_STEP array::iterator& array::iterator::operator++() noexcept {
  if (error_ == SUCCESS && !done_) {
    internal::cursor_core& c = *frame_->core;
    const uint32_t level = level_;
    if (frame_->live == serial_ && c.depth == level) {
      uint32_t p = 0xFFFFFFFFu;
      if (c.pos == current_) {
        const uint8_t b = c.buf[c.idx[current_]];
        if (b != '[' && b != '{') p = current_ + 1;
      } else if (c.closed == current_) {
        p = c.pos;
      }
      if (p < c.count) {
        const uint8_t b = c.buf[c.idx[p]];
        if (b == ',' && p + 1 < c.count && internal::starts_value(c.buf[c.idx[p + 1]])) {
          c.pos = p + 1;
          c.closed = 0xFFFFFFFFu;
          current_ = p + 1;
          // at() counts from the array's start after an iteration step.
          c.element_index[level] = 0xFFFFFFFFu;
          return *this;
        }
        if (b == ']') {
          c.frames[level].live = 0;
          c.depth = level - 1;
          c.pos = p + 1;
          c.closed = start_;
          done_ = true;
          return *this;
        }
      }
    }
  }
  // Stepped on a copy: the iterator's own address never leaves the loop,
  // so its fields can stay in registers.
  iterator moved = *this;
  moved.advance();
  *this = moved;
  return *this;
}

TARNWICK_LAZY_STEP object::iterator& object::iterator::operator++() noexcept {
  if (error_ == SUCCESS && !done_) {
    internal::cursor_core& c = *frame_->core;
    const uint32_t level = level_;
    if (frame_->live == serial_ && c.depth == level) {
      uint32_t p = 0xFFFFFFFFu;
      if (c.pos == current_) {
        const uint8_t b = c.buf[c.idx[current_]];
        if (b != '[' && b != '{') p = current_ + 1;
      } else if (c.closed == current_) {
        p = c.pos;
      }
      if (p < c.count) {
        const uint8_t b = c.buf[c.idx[p]];
        if (b == ',' && p + 3 < c.count && c.buf[c.idx[p + 1]] == '"' &&
            c.buf[c.idx[p + 2]] == ':' && internal::starts_value(c.buf[c.idx[p + 3]])) {
          c.pos = p + 3;
          c.closed = 0xFFFFFFFFu;
          current_ = p + 3;
          return *this;
        }
        if (b == '}') {
          c.frames[level].live = 0;
          c.depth = level - 1;
          c.pos = p + 1;
          c.closed = start_;
          done_ = true;
          return *this;
        }
      }
    }
  }
  // Stepped on a copy: the iterator's own address never leaves the loop,
  // so its fields can stay in registers.
  iterator moved = *this;
  moved.advance();
  *this = moved;
  return *this;
}

inline tarnwick_result<size_t> array::count() const noexcept { return handle_.count(); }
inline tarnwick_result<value> array::at(size_t index) const noexcept { return handle_.at(index); }
inline tarnwick_result<value> array::at_pointer(std::string_view pointer) const noexcept {
  return handle_.at_pointer(pointer);
}
inline tarnwick_result<std::string_view> array::source() const noexcept { return handle_.source(); }
inline tarnwick_result<value> object::find_field(std::string_view key) const noexcept {
  return handle_.find_field(key);
}
inline tarnwick_result<value> object::operator[](std::string_view key) const noexcept {
  return handle_.find_field(key);
}
inline tarnwick_result<size_t> object::count() const noexcept { return handle_.count(); }
inline tarnwick_result<value> object::at_pointer(std::string_view pointer) const noexcept {
  return handle_.at_pointer(pointer);
}
inline tarnwick_result<std::string_view> object::source() const noexcept { return handle_.source(); }

template <typename Container, typename Element>
TARNWICK_LAZY_STEP typename Element::iterator internal::chained_iteration<Container, Element>::begin()
    const noexcept {
  const Container& self = static_cast<const Container&>(*this);
  if (self.error == SUCCESS) return self.value.begin();
  // A container whose handle carries the error yields it once.
  return Element(value().with_error(self.error)).begin();
}

}  // namespace lazy
}  // namespace tarnwick

#undef TARNWICK_LAZY_STEP

#endif
