// Compact JSON text of a value, as `format --compact` and `get` print it.
#ifndef TARNWICK_TOOLS_CLI_COMPACT_JSON_H
#define TARNWICK_TOOLS_CLI_COMPACT_JSON_H

#include <string>

#include "tarnwick/dom.h"

namespace tarnwick_cli {

// Appends the value as compact JSON: no whitespace, members in document
// order with duplicates, strings escaped only where JSON requires.
void append_json(tarnwick::dom::element value, std::string& out);

}  // namespace tarnwick_cli

#endif
