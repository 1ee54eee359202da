/*
 * Wraps the stage 1 scan in a C interface built around an opaque handle. Create takes a parser
 * from the active implementation, run scans a slice of a buffer and copies out the structural
 * positions, and destroy frees parser and handle. The parser's arrays are reused between runs, so
 * results must be copied before the next one, as run does.
 */
#include <memory>
#include <new>

#include "foundation/allocation.h"
#include "tarnwick/error.h"
#include "tarnwick/implementation.h"
#include "tarnwick/stage1.h"

// The handle is a cell holding the one owning pointer to a parser object.
struct tarnwick_stage1_context {
  std::unique_ptr<tarnwick::internal::dom_parser_implementation> parser;
};

namespace {
constexpr size_t c_interface_depth = 64;
}

extern "C" {

tarnwick_stage1_context* tarnwick_stage1_create(uint32_t capacity) {
  tarnwick_stage1_context* ctx = tarnwick::internal::new_object<tarnwick_stage1_context>();
  if (ctx == nullptr) return nullptr;
  const tarnwick::implementation* impl = tarnwick::get_active_implementation().load();
  tarnwick::error_code error =
      impl->create_dom_parser_implementation(capacity, c_interface_depth, ctx->parser);
  if (error != tarnwick::SUCCESS) {
    ctx->parser.reset();
    delete ctx;
    return nullptr;
  }
  return ctx;
}

void tarnwick_stage1_destroy(tarnwick_stage1_context* ctx) {
  if (ctx == nullptr) return;
  ctx->parser.reset();
  delete ctx;
}

// Returns 0, a positive library error code, or -1 and -2 for the interface's own failures. out and
// out_count are written only on success.
int32_t tarnwick_stage1_run(tarnwick_stage1_context* ctx, const uint8_t* buf, uint32_t offset,
                            uint32_t len, uint32_t* out, uint32_t out_capacity,
                            uint32_t* out_count) {
  if (ctx == nullptr || !ctx->parser) return -1;
  tarnwick::internal::dom_parser_implementation& parser = *ctx->parser;
  // Stage 1 rejects input longer than its capacity, so the parser grows first and keeps the larger
  // size for later runs.
  if (parser.byte_capacity < len) {
    tarnwick::error_code error = parser.set_capacity(len);
    if (error != tarnwick::SUCCESS) return error;
  }
  tarnwick::error_code error = parser.stage1(buf + offset, len, tarnwick::whole_input);
  if (error != tarnwick::SUCCESS) return error;
  const uint32_t n = parser.structural_count;
  if (n > out_capacity) return -2;
  const uint32_t* positions = parser.structural_positions;
  // Unsigned addition: positions are relative to buf, modulo 2^32.
  for (uint32_t k = 0; k < n; k++) out[k] = positions[k] + offset;
  *out_count = n;
  return 0;
}

const char* tarnwick_stage1_error_message(int32_t code) {
  if (code == -1) return "null or invalid context";
  if (code == -2) return "output buffer too small";
  // 32 is the last index of the message table, so this bound must move when a code is added.
  if (static_cast<uint32_t>(code) > 32u) return "UNEXPECTED_ERROR";
  return tarnwick::internal::error_codes[code].message;
}

}  // extern "C"
