#ifndef TARNWICK_FRACTURED_JSON_H
#define TARNWICK_FRACTURED_JSON_H

/// \file
/// \brief The formatter: indented, human-oriented JSON text of a parsed
/// value, each array and object in one of four layouts (`fractured_json`,
/// `fractured_json_options`).

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "tarnwick/dom.h"
#include "tarnwick/error.h"
#include "tarnwick/export.h"

namespace tarnwick {

/// How `fractured_json` lays text out.
///
/// Every array and object is written in one of four layouts, chosen from
/// measurements of the value before any text is written: on one line, as
/// rows of several elements (compact), as an aligned table of objects, or
/// expanded with one element or member per line.
///
/// All limits compare inclusively: a value equal to a limit is within it.
/// Lengths are measured with minimal spacing (separators count 2, bracket
/// padding is not counted), whatever the spacing flags below say; a double
/// is measured by the width of its 17-significant-digit ("%.17g") text,
/// although the shortest round-trip text is what is written.
///
/// Tables rewrite rows: a table row lists every column key in ascending byte
/// order, writes null for a key the row lacks and keeps only the first of a
/// row's duplicate keys. With `use_tables` off, every value and member is
/// kept as it was, in document order.
///
/// A plain value type: copy it, change fields, pass it by reference. The
/// formatter copies it at the start of each call.
struct fractured_json_options {
  /// A compact array starts a new row once the spaces written on the current
  /// line (indentation and separators, not text) plus 20 exceed this.
  uint64_t line_length_limit = 120;
  /// An array or object stays on one line only if it measures at most this.
  uint64_t inline_length_limit = 80;
  /// ... and only if it nests at most this deep (a flat array is depth 1).
  uint64_t inline_depth_limit = 2;
  /// An array may be compact only if no element nests deeper than this.
  uint64_t compact_element_depth_limit = 1;
  /// Spaces per indentation level (0 keeps the line breaks, drops the indent).
  uint64_t indent_width = 4;
  /// Arrays of similar objects may be written as tables (see above).
  bool use_tables = true;
  /// A table needs at least this many rows.
  uint64_t table_min_rows = 3;
  /// Each row's key set must be at least this similar (shared keys over all
  /// keys) to the first row's.
  double table_key_similarity = 0.8;
  /// Arrays of shallow elements may be written several elements per row.
  bool use_compact_arrays = true;
  /// Most elements on one row of a compact array.
  uint64_t compact_items_per_row = 10;
  /// A space inside the brackets of a non-empty one-line array or object and
  /// of every table row.
  bool pad_brackets = true;
  /// A space between a member's colon and its value.
  bool space_after_colon = true;
  /// A space after a comma when the next element follows on the same line.
  bool space_after_comma = true;
};

namespace internal {

/// The engine behind `fractured_json`, one overload per value type; hosts
/// call `fractured_json` instead. Same contract as `fractured_json`.
TARNWICK_API std::string format_fractured(const dom::element& value,
                                          const fractured_json_options& options);
/// \copydoc format_fractured(const dom::element&, const fractured_json_options&)
TARNWICK_API std::string format_fractured(const dom::array& value,
                                          const fractured_json_options& options);
/// \copydoc format_fractured(const dom::element&, const fractured_json_options&)
TARNWICK_API std::string format_fractured(const dom::object& value,
                                          const fractured_json_options& options);

/// Receives one piece of formatted text: `size` bytes at `data`, valid only
/// during the call.
using fractured_sink_function = void (*)(void* context, const char* data, size_t size);

/// The engine of the sink overloads of `fractured_json`: hands the text to
/// `sink` (called with `context`) in pieces, in order, as it is written.
TARNWICK_API void format_fractured(const dom::element& value,
                                   const fractured_json_options& options,
                                   fractured_sink_function sink, void* context);
/// The engine of the stream overloads of `fractured_json`: writes the text
/// to `out` in pieces, as it is written.
TARNWICK_API void format_fractured(const dom::element& value,
                                   const fractured_json_options& options, std::ostream& out);

/// The element a formatter call writes: the value itself, or the element of
/// an array or object (which formats exactly as the array or object does).
inline dom::element formatted_element(const dom::element& value) noexcept { return value; }
/// \copydoc formatted_element(const dom::element&)
inline dom::element formatted_element(const dom::array& value) noexcept {
  return value.as_element();
}
/// \copydoc formatted_element(const dom::element&)
inline dom::element formatted_element(const dom::object& value) noexcept {
  return value.as_element();
}

/// Calls a sink object of type `sink_type` with a piece as a string view.
template <typename sink_type>
void call_fractured_sink(void* context, const char* data, size_t size) {
  (*static_cast<std::remove_reference_t<sink_type>*>(context))(std::string_view(data, size));
}

/// Whether `sink_type` can take the text's pieces (called with a
/// `std::string_view`).
template <typename sink_type>
constexpr bool is_fractured_sink =
    std::is_invocable_v<std::remove_reference_t<sink_type>&, std::string_view>;

}  // namespace internal

/// Formats a value of a finished document as indented text for people.
///
/// `value_type` is `dom::element`, `dom::array` or `dom::object`; a scalar
/// element is written as its text alone. The text never ends in a newline
/// and no line of it ends in a space. Strings are escaped as JSON requires
/// and no more, integers are exact, doubles take their shortest round-trip
/// text, and big integers kept by the parser are written as their digits.
///
/// Any nesting depth the parser accepted is formatted: the formatter does
/// not recurse, so deep documents cannot exhaust the calling thread's stack
/// (its working lists live on the heap and grow with the depth).
///
/// Errors: none other than memory exhaustion, which throws `std::bad_alloc`
/// and leaves nothing behind. Memory: the returned text (its storage sized
/// from the measurements, at most about a quarter above its length), plus
/// working space that grows with the number of arrays and objects not
/// written on one line and of table cells, released before returning.
///
/// Lifetimes and threads: the document must stay alive and unchanged for
/// the duration of the call (it is only read, and the returned string owns
/// its text); several threads may format the same document at once.
template <typename value_type>
std::string fractured_json(value_type value, const fractured_json_options& options) {
  return internal::format_fractured(value, options);
}

/// Formats `value` with default options; see the overload with options.
template <typename value_type>
std::string fractured_json(value_type value) {
  return internal::format_fractured(value, fractured_json_options());
}

/// Formats the element of a successful result exactly as the element
/// overload does; a result that holds an error throws `tarnwick_error` with
/// that error and formats nothing.
template <typename value_type>
std::string fractured_json(tarnwick_result<value_type> result, const fractured_json_options& options) {
  if (result.error != SUCCESS) throw tarnwick_error(result.error);
  return internal::format_fractured(result.value, options);
}

/// Formats the element of a successful result with default options; a
/// result that holds an error throws `tarnwick_error` with that error.
template <typename value_type>
std::string fractured_json(tarnwick_result<value_type> result) {
  return fractured_json(result, fractured_json_options());
}

// ---- Output in pieces ----

/// Writes the same text as `fractured_json(value, options)` to `out`, piece
/// by piece as it is produced, instead of returning it: the formatter then
/// holds a piece of about 64 KiB (or one line, if longer) besides its
/// working space, whatever the size of the text, so an output many times
/// the size of the document (deep nesting indents every line) never has to
/// fit in memory. `out` sees the bytes in order and nothing else; its state
/// after a failed write is the caller's to check (formatting goes on).
///
/// Errors: as the string form; an exception that `out` throws ends the call
/// and propagates, after the text before it was written.
template <typename value_type>
void fractured_json(value_type value, std::ostream& out, const fractured_json_options& options) {
  internal::format_fractured(internal::formatted_element(value), options, out);
}

/// Writes `value` with default options to `out`; see the overload with
/// options.
template <typename value_type>
void fractured_json(value_type value, std::ostream& out) {
  fractured_json(value, out, fractured_json_options());
}

/// Hands the same text as `fractured_json(value, options)` to `sink`, a
/// callable taking a `std::string_view`, piece by piece as it is produced:
/// the pieces, joined in the order of the calls, are the string form's
/// bytes. A piece is valid only during its call (copy what must be kept);
/// pieces are at most about 64 KiB and end at a line break, except the last
/// one and the pieces of a line longer than that (deep indentation is handed
/// on 64 KiB at a time; a long line's text goes whole). Memory as for the
/// stream overload. An exception
/// that `sink` throws ends the call and propagates; nothing is handed on
/// after it.
template <typename value_type, typename sink_type,
          typename = std::enable_if_t<internal::is_fractured_sink<sink_type>>>
void fractured_json(value_type value, sink_type&& sink, const fractured_json_options& options) {
  using held = std::remove_reference_t<sink_type>;
  if constexpr (std::is_function_v<held>) {
    // A function named directly: called through a pointer to it.
    held* function = &sink;
    internal::format_fractured(internal::formatted_element(value), options,
                               &internal::call_fractured_sink<held*>, &function);
  } else {
    internal::format_fractured(internal::formatted_element(value), options,
                               &internal::call_fractured_sink<held>,
                               const_cast<void*>(static_cast<const void*>(&sink)));
  }
}

/// Hands `value` formatted with default options to `sink`; see the overload
/// with options.
template <typename value_type, typename sink_type,
          typename = std::enable_if_t<internal::is_fractured_sink<sink_type>>>
void fractured_json(value_type value, sink_type&& sink) {
  fractured_json(value, std::forward<sink_type>(sink), fractured_json_options());
}

/// The stream form for a result: a result that holds an error throws
/// `tarnwick_error` with that error and writes nothing.
template <typename value_type>
void fractured_json(tarnwick_result<value_type> result, std::ostream& out,
                    const fractured_json_options& options) {
  if (result.error != SUCCESS) throw tarnwick_error(result.error);
  fractured_json(result.value, out, options);
}

/// The stream form for a result, with default options.
template <typename value_type>
void fractured_json(tarnwick_result<value_type> result, std::ostream& out) {
  fractured_json(result, out, fractured_json_options());
}

/// The sink form for a result: a result that holds an error throws
/// `tarnwick_error` with that error and hands nothing to the sink.
template <typename value_type, typename sink_type,
          typename = std::enable_if_t<internal::is_fractured_sink<sink_type>>>
void fractured_json(tarnwick_result<value_type> result, sink_type&& sink,
                    const fractured_json_options& options) {
  if (result.error != SUCCESS) throw tarnwick_error(result.error);
  fractured_json(result.value, std::forward<sink_type>(sink), options);
}

/// The sink form for a result, with default options.
template <typename value_type, typename sink_type,
          typename = std::enable_if_t<internal::is_fractured_sink<sink_type>>>
void fractured_json(tarnwick_result<value_type> result, sink_type&& sink) {
  fractured_json(result, std::forward<sink_type>(sink), fractured_json_options());
}

}  // namespace tarnwick

#endif
