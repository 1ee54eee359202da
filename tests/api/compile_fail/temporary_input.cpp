// Inputs that must outlive what is parsed from them. Compiled once per
// TARNWICK_CASE by compile_fail.cmake: case 0 (named inputs) must compile,
// every other case must be refused with the reason in the diagnostic.
#include <string>

#include "tarnwick/lazy.h"
#include "tarnwick/parser.h"

int use(const std::string& text) {
  int total = 0;
#if TARNWICK_CASE == 0
  const tarnwick::padded_string input(text);
  tarnwick::parser p;
  tarnwick::lazy::parser lp;
  total += p.parse(input).error;
  for (auto d : p.parse_stream(input)) total += d.error;
  auto doc = lp.parse(input);
  total += doc["id"].error;
  for (auto d : lp.parse_stream(input)) total += d.error;
#elif TARNWICK_CASE == 1
  // The element view's parse of a temporary.
  tarnwick::parser p;
  total += p.parse(tarnwick::padded_string(text))["id"].error;
#elif TARNWICK_CASE == 2
  // The element view's stream over a temporary.
  tarnwick::parser p;
  for (auto d : p.parse_stream(tarnwick::padded_string(text))) total += d.error;
#elif TARNWICK_CASE == 3
  // The lazy reader's parse of a temporary: the document reads freed memory.
  tarnwick::lazy::parser lp;
  auto doc = lp.parse(tarnwick::padded_string(text));
  total += doc["id"].error;
#elif TARNWICK_CASE == 4
  // The lazy reader's stream over a temporary, with a batch size.
  tarnwick::lazy::parser lp;
  for (auto d : lp.parse_stream(tarnwick::padded_string(text), 4096)) total += d.error;
#endif
  return total;
}
