#ifndef TARNWICK_WRITER_H
#define TARNWICK_WRITER_H

/// \file
/// \brief The streaming writer: compact JSON text from the program's own
/// values, call by call (`tarnwick::writer`).
///
///     tarnwick::writer w;
///     w.start_object().key("id").value(42).key("tags").start_array();
///     w.value("a").value("b").end_array().end_object();
///     tarnwick_result<std::string> text = w.finish();  // {"id":42,"tags":["a","b"]}

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "tarnwick/dom.h"
#include "tarnwick/error.h"
#include "tarnwick/export.h"

namespace tarnwick {

class writer;

namespace internal {

/// Writes a value of a type that mapping.h maps (containers, optionals,
/// variants, user types, ...); defined in tarnwick/mapping.h.
template <class T>
void write_mapped(writer& w, const T& v);
struct writer_access;

}  // namespace internal

/// Appends compact JSON text (no whitespace) to a buffer, one call per
/// token, and never produces invalid JSON silently.
///
/// The text goes into the writer's own string, or into a `std::string`
/// handed to the constructor, after what that string already holds (so one
/// buffer serves many texts). The output is written in place: no call
/// allocates except to grow the buffer, and the buffer grows geometrically.
///
/// Every call checks that it may come where it comes. The first misuse or
/// fault puts the writer into a failed state: that call and every call after
/// it write nothing, and complete() / finish() report the first error:
///
/// | fault                                                        | error |
/// |--------------------------------------------------------------|-------|
/// | key() outside an object or right after a key, a value where a key is due, a second root value, a closing call that does not match the open container, a closing call with nothing open, end_object() right after a key | TAPE_ERROR |
/// | complete() or finish() with containers still open, or a key without its value | INCOMPLETE_ARRAY_OR_OBJECT |
/// | complete() or finish() with nothing written                    | EMPTY |
/// | a double or float that is infinite or NaN                      | NUMBER_ERROR |
/// | a string or key that is not valid UTF-8 (the active kernel's validator) | UTF8_ERROR |
/// | raw_json() of text that does not parse                         | the parse's error |
/// | value(dom::element) of an element that refers to no value      | INCORRECT_TYPE |
/// | a mapped value that fails (tarnwick_result with an error)      | that error |
/// | memory for the buffer cannot be had                            | MEMALLOC |
///
/// On failure the buffer is given back as it was before the writer started
/// its text, so that no partial text is left in it.
///
/// Strings and keys are escaped as to_json escapes them; doubles are written
/// by to_chars (shortest round trip, always with a point or an exponent);
/// integers exactly. Nesting is limited by memory only: the writer keeps its
/// open containers in a bit stack, without recursion.
///
/// A writer is used by one thread at a time. It can be neither copied nor
/// moved: it may point at the caller's string.
class TARNWICK_API writer {
 public:
  /// A writer into its own buffer; finish() hands the text over.
  writer() noexcept;
  /// A writer that appends to `out`, which must outlive it. Until
  /// complete() or finish(), `out` holds the writer's work space (its size
  /// is not the text's); afterwards it holds what it held before plus the
  /// text, or only what it held before when the writer failed.
  explicit writer(std::string& out) noexcept;
  /// Not offered: the writer would keep a reference to a temporary.
  explicit writer(std::string&& out) = delete;
  /// Gives the caller's string back to its state before the text when the
  /// text was never completed.
  ~writer();
  writer(const writer&) = delete;             ///< not copyable
  writer& operator=(const writer&) = delete;  ///< not copyable

  /// Opens an object where a value may come.
  writer& start_object() noexcept;
  /// Closes the innermost open container, which must be an object whose
  /// last key has its value.
  writer& end_object() noexcept;
  /// Opens an array where a value may come.
  writer& start_array() noexcept;
  /// Closes the innermost open container, which must be an array.
  writer& end_array() noexcept;
  /// Writes a key (escaped, followed by ':') where an object's key is due.
  writer& key(std::string_view name) noexcept;

  /// Writes true or false.
  writer& value(bool v) noexcept;
  /// Writes a double through to_chars; infinities and NaN are NUMBER_ERROR.
  writer& value(double v) noexcept;
  /// Writes a string, escaped; UTF8_ERROR when it is not valid UTF-8.
  writer& value(std::string_view v) noexcept;
  /// Writes null.
  writer& value(std::nullptr_t) noexcept;
  /// Writes a parsed value exactly as to_json(dom::element) writes it.
  writer& value(dom::element v) noexcept;
  /// Writes any other value: integers of every type (char included) as
  /// their exact decimal value, float through to_chars of its (exact)
  /// double, `const char*` and character arrays as strings (a null pointer
  /// as null), and every type that tarnwick/mapping.h maps (std::string,
  /// containers, optionals, variants, tuples, user types with
  /// TARNWICK_FIELDS or tarnwick_write). Calls into user code may throw.
  template <class T>
  writer& value(const T& v) {
    if constexpr (std::is_integral_v<T>) {
      if constexpr (std::is_signed_v<T>) {
        value_int64(static_cast<int64_t>(v));
      } else {
        value_uint64(static_cast<uint64_t>(v));
      }
    } else if constexpr (std::is_floating_point_v<T>) {
      value_double(static_cast<double>(v));
    } else {
      internal::write_mapped(*this, v);
    }
    return *this;
  }
  /// Writes a signed integer.
  writer& value_int64(int64_t v) noexcept;
  /// Writes an unsigned integer.
  writer& value_uint64(uint64_t v) noexcept;
  /// The same as value(double).
  writer& value_double(double v) noexcept { return value(v); }
  /// Writes text that is already JSON (one value, any whitespace) where a
  /// value may come. The text is validated first with a full parse (big
  /// integers allowed) and appended without its whitespace, its tokens
  /// unchanged; text that does not parse fails the writer with the parse's
  /// error.
  writer& raw_json(std::string_view json) noexcept;

  /// Makes the writer fail with `error` (for hooks that meet a fault of
  /// their own); SUCCESS and a writer that failed already are left alone.
  void fail(error_code error) noexcept;
  /// Makes room for `bytes` more bytes of text at once, where the size of
  /// the text is known roughly in advance: the buffer then grows once
  /// instead of step by step. MEMALLOC when the room cannot be had.
  void reserve(size_t bytes) noexcept;
  /// The first error met, or SUCCESS.
  error_code error() const noexcept { return error_; }
  /// The number of containers open.
  size_t depth() const noexcept { return depth_; }

  /// Ends the text: SUCCESS when exactly one complete value was written,
  /// else the first error (see the table). On success the text stands in
  /// the buffer (after what the caller's string held; view() shows it);
  /// on failure the buffer holds only what it held before. Either way the
  /// writer is then ready for a new text, appended after this one.
  error_code complete() noexcept;
  /// complete(), then the text as a string: the own buffer is moved out,
  /// a caller's string is left as complete() leaves it and the text is
  /// copied. The error when complete() fails.
  tarnwick_result<std::string> finish();
  /// The text of the last complete() (empty before one, or after finish()
  /// moved the own buffer out); valid until the next call that writes.
  std::string_view view() const noexcept;
  /// Drops the text being written (the buffer back to what it held before
  /// it) and the error: the writer starts a new text.
  void reset() noexcept;

 private:
  friend struct internal::writer_access;
  // A key that needs neither a UTF-8 check nor an escape (a C++ member's
  // name), for the mapping of user types.
  void key_verbatim(const char* name, size_t length) noexcept;
  // Where the next token goes, or nowhere: false once the writer failed.
  bool begin_value() noexcept;
  void end_value() noexcept;
  bool ensure(size_t n) noexcept {
    return static_cast<size_t>(end_ - pos_) >= n || grow(n);
  }
  bool grow(size_t n) noexcept;
  bool close(uint8_t bracket, bool is_object) noexcept;
  bool write_string(const char* s, size_t n, char tail) noexcept;
  bool write_long(const char* s, size_t n, char tail) noexcept;
  bool write_escaped(const char* first, size_t n, const char* s, char* o, char tail) noexcept;
  void sync() noexcept;
  void give_back() noexcept;

  std::string own_;
  std::string* out_;
  size_t start_{0};        // where the text being written starts in *out_
  size_t last_start_{0};   // the text of the last complete()
  size_t last_end_{0};
  char* pos_{nullptr};     // next byte of the text
  char* end_{nullptr};     // end of the work space
  uint64_t levels_{0};     // innermost 64 open containers, innermost in bit 0 (1: object)
  std::vector<uint8_t> outer_;  // the containers below those 64
  size_t depth_{0};
  uint8_t state_{0};
  error_code error_{SUCCESS};
  bool open_{false};       // a text is being written into *out_
  struct raw_parser;
  std::unique_ptr<raw_parser> raw_;
};

}  // namespace tarnwick

#include "tarnwick/mapping.h"

#endif
