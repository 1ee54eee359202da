// Parses the JSON file named on the command line and prints a few facts
// about it through the element view.
//
//   parse_file data.json

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "tarnwick/tarnwick.h"

namespace {

const char* kind_name(tarnwick::dom::element_kind kind) {
  switch (kind) {
    case tarnwick::dom::kind_array: return "array";
    case tarnwick::dom::kind_object: return "object";
    case tarnwick::dom::kind_int64: return "integer";
    case tarnwick::dom::kind_uint64: return "unsigned integer";
    case tarnwick::dom::kind_double: return "number";
    case tarnwick::dom::kind_string: return "string";
    case tarnwick::dom::kind_bool: return "boolean";
    case tarnwick::dom::kind_null: return "null";
    case tarnwick::dom::kind_big_integer: return "big integer";
  }
  // Reached only for a value outside the listed kinds. Without a default case, compilers can warn
  // when a new kind is not handled.
  return "?";
}

// One line for a scalar, a summary for a container.
void describe(const tarnwick::dom::element& value) {
  using namespace tarnwick::dom;
  // Each case calls the accessor that matches the kind just tested, so the value is read without
  // looking at its error.
  switch (value.kind()) {
    case kind_array:
      std::cout << "array of " << value.as_array().value.size() << " elements";
      break;
    case kind_object:
      std::cout << "object of " << value.as_object().value.size() << " fields";
      break;
    case kind_int64: std::cout << value.as_int64().value; break;
    case kind_uint64: std::cout << value.as_uint64().value; break;
    case kind_double: std::cout << value.as_double().value; break;
    // The text is printed as decoded, without escaping, so a quote or newline inside it appears
    // literally.
    case kind_string: std::cout << '"' << value.as_string().value << '"'; break;
    case kind_bool: std::cout << (value.as_bool().value ? "true" : "false"); break;
    case kind_null: std::cout << "null"; break;
    // Needs set_keep_big_integers(true), which main sets before parsing.
    case kind_big_integer: std::cout << value.as_big_integer().value; break;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " FILE.json\n";
    return 2;
  }
  // Binary mode prevents newline translation, so the byte offset of an error matches the file on
  // disk.
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "cannot read " << argv[1] << "\n";
    return 1;
  }
  std::ostringstream text;
  // An empty file inserts nothing and sets the stream's fail bit, but str() still returns an empty
  // string, and the parser decides what to report.
  text << in.rdbuf();

  const tarnwick::padded_string input(text.str());
  // Must outlive root, whose element refers to data held by the parser.
  tarnwick::parser parser;
  parser.set_keep_big_integers(true);
  const tarnwick::tarnwick_result<tarnwick::dom::element> result = parser.parse(input);
  if (!result.ok()) {
    std::cerr << argv[1] << ": " << tarnwick::error_message(result.error) << " at byte "
              << parser.error_offset() << "\n";
    return 1;
  }

  const tarnwick::dom::element root = result.value;
  std::cout << "kernel: " << parser.kernel()->name() << "\n";
  std::cout << "root: " << kind_name(root.kind()) << "\n";
  // The first few children of a root container, each on a line.
  int shown = 0;
  // The accessors double as type tests: object first, then array, and whatever is neither is
  // printed as a scalar.
  if (auto obj = root.as_object(); obj.ok()) {
    for (tarnwick::dom::member field : obj.value) {
      // The old value is compared, so eight children are printed and the ninth ends the loop.
      if (shown++ == 8) break;
      std::cout << "  \"" << field.key << "\": ";
      describe(field.value);
      std::cout << "\n";
    }
  } else if (auto arr = root.as_array(); arr.ok()) {
    for (tarnwick::dom::element e : arr.value) {
      if (shown++ == 8) break;
      // The counter was already raised in the test above, so one is subtracted: the first element
      // is shown as [0].
      std::cout << "  [" << shown - 1 << "] ";
      describe(e);
      std::cout << "\n";
    }
  } else {
    std::cout << "  ";
    describe(root);
    std::cout << "\n";
  }
  return 0;
}
