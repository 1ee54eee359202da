#ifndef TARNWICK_TO_JSON_H
#define TARNWICK_TO_JSON_H

/// \file
/// \brief The compact writer: the JSON text of a parsed value with no
/// whitespace (`to_json`, and `operator<<` for streams).

#include <iosfwd>
#include <string>

#include "tarnwick/dom.h"
#include "tarnwick/error.h"
#include "tarnwick/export.h"

namespace tarnwick {

/// Appends the compact JSON text of `value` to `out`: no whitespace at all,
/// object members in document order with duplicate keys kept, and nothing
/// rewritten that JSON does not require.
///
/// - Strings and keys: `"` and `\` are escaped with a backslash; the bytes
///   0x08, 0x0C, 0x0A, 0x0D and 0x09 as `\b`, `\f`, `\n`, `\r` and `\t`;
///   every other byte below 0x20 as `\u00XX` with lower-case hex digits.
///   All other bytes, UTF-8 sequences and 0x7F included, are copied as they
///   are.
/// - Integers: their exact decimal value.
/// - Doubles: the text of `tarnwick::internal::to_chars` (shortest round
///   trip, always with a point or an exponent, so they read back as
///   doubles).
/// - Big integers (kept by a parser with `set_keep_big_integers(true)`):
///   their digits as stored.
///
/// Parsing the text again gives the same tape and string records as the
/// document `value` came from (for the root value, word for word).
///
/// `out` keeps what it held; the text is added after it, so one buffer can
/// serve many values. The output is sized once from the value's tape before
/// writing. Throws `tarnwick_error` with INCORRECT_TYPE when `value` is not
/// a handle on a document (a default-constructed element); throws
/// `std::bad_alloc` (or `std::length_error`) when the string cannot grow,
/// with `out` then holding at least its old content.
///
/// Reads the document only: any number of threads may serialise the same
/// finished document at once, each into its own `out`. `value` must point at
/// an element of a finished document that is not being reparsed.
TARNWICK_API void to_json(dom::element value, std::string& out);

/// The compact JSON text of `value` as a new string; see
/// `to_json(dom::element, std::string&)` for the text, errors and threads.
TARNWICK_API std::string to_json(dom::element value);

/// The compact JSON text of a parse result's value. Throws `tarnwick_error`
/// holding the result's error code when it is not SUCCESS; otherwise as
/// `to_json(dom::element)`.
TARNWICK_API std::string to_json(const tarnwick_result<dom::element>& result);

namespace dom {

/// Writes the compact JSON text of `value` (as `tarnwick::to_json` makes it)
/// to `os` as a string inserter does (the stream's width and fill pad the
/// whole text), and returns `os`. Found by argument-dependent lookup, so
/// `std::cout << doc.root()` works with no using-declaration. Throws as
/// `to_json` does; a failed write sets the stream's state as any write does.
TARNWICK_API std::ostream& operator<<(std::ostream& os, element value);

}  // namespace dom
}  // namespace tarnwick

#endif
