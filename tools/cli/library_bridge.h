// The library calls the tool builds on for positions, pointers and compact
// text. Where the installed headers lack them, a local stand-in with the same
// behaviour is compiled instead (library_bridge.cpp), so the tool builds
// against either.
#ifndef TARNWICK_TOOLS_CLI_LIBRARY_BRIDGE_H
#define TARNWICK_TOOLS_CLI_LIBRARY_BRIDGE_H

#include <cstddef>
#include <string>
#include <string_view>

#include "tarnwick/dom.h"
#include "tarnwick/error.h"
#include "tarnwick/parser.h"

#if __has_include("tarnwick/error_location.h")
#include "tarnwick/error_location.h"
#define TARNWICK_CLI_LIBRARY_LOCATION 1
#else
#define TARNWICK_CLI_LIBRARY_LOCATION 0
#endif

#if __has_include("tarnwick/to_json.h")
#include "tarnwick/to_json.h"
#define TARNWICK_CLI_LIBRARY_TO_JSON 1
#else
#define TARNWICK_CLI_LIBRARY_TO_JSON 0
#endif

namespace tarnwick_cli {

// Line and column, both from 1, the column in bytes.
struct position {
  size_t line;
  size_t column;
};

// Position of byte `offset` of `text`; an offset at or past the end names
// the position after the last byte.
position locate_offset(const char* text, size_t size, size_t offset) noexcept;

// Position of the parser's last error in the text it parsed last.
position last_error_position(const tarnwick::parser& parser, const char* text,
                             size_t size) noexcept;

// The value at a JSON Pointer (or its URI fragment form) below `root`.
tarnwick::tarnwick_result<tarnwick::dom::element> lookup(tarnwick::dom::element root,
                                                         std::string_view pointer) noexcept;

// Appends the value as compact JSON.
void append_json(tarnwick::dom::element value, std::string& out);

}  // namespace tarnwick_cli

#endif
