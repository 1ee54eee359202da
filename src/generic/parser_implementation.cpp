/*
 * Frees the index array that stage 1 fills, which the parser object owns.
 */
#include "tarnwick/parser_implementation.h"

namespace tarnwick {
namespace internal {

dom_parser_implementation::~dom_parser_implementation() {
  delete[] structural_positions;
  structural_positions = nullptr;
}

}  // namespace internal
}  // namespace tarnwick
