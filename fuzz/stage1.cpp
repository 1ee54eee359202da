// Stage 1 through the C interface in every kernel: no crash, no read past the
// window (the input has no padding), and on valid UTF-8 text the kernels
// agree with fallback wherever their documented differences cannot apply.
#include <vector>

#include "fuzz_support.h"
#include "tarnwick/stage1.h"

namespace {

bool has_only_plain_bytes(const uint8_t* data, size_t size) {
  // Bytes where the scalar and vector scanners are allowed to differ:
  // non-ASCII (UTF-8 is checked everywhere only by the vector kernels),
  // control bytes (0x0C and 0x1A are operators in the vector kernels; a
  // control byte right after a backslash counts differently), and a quote
  // right after a scalar byte.
  for (size_t i = 0; i < size; i++) {
    if (data[i] >= 0x80 || data[i] < 0x20) return false;
  }
  return true;
}

// A quote that directly follows a non-quote scalar byte outside strings:
// the scalar kernel takes it as part of the scalar, the vector kernels open a
// string region there.
bool quote_follows_scalar(const uint8_t* data, size_t size) {
  auto scalar_byte = [](uint8_t c) {
    return !(c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == ':' ||
             c == '[' || c == ']' || c == '{' || c == '}' || c == '"');
  };
  bool in_string = false;
  for (size_t i = 0; i < size; i++) {
    const uint8_t c = data[i];
    if (in_string) {
      if (c == '\\') {
        i++;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      if (i > 0 && scalar_byte(data[i - 1])) return true;
      in_string = true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarnwick_fuzz::exact_copy input(data, size, 0);
  std::vector<uint32_t> reference;
  int32_t reference_rc = 0;
  bool have_reference = false;
  const bool comparable = has_only_plain_bytes(data, size) && !quote_follows_scalar(data, size);
  std::vector<uint32_t> vector_stream[2];

  for (const tarnwick::implementation* impl : tarnwick_fuzz::runnable_kernels()) {
    std::unique_ptr<tarnwick::internal::dom_parser_implementation> parser;
    if (impl->create_dom_parser_implementation(size, 64, parser) != tarnwick::SUCCESS) {
      tarnwick_fuzz::fail("create");
    }
    tarnwick::error_code rc =
        parser->stage1(input.data(), input.size(), tarnwick::whole_input);
    std::vector<uint32_t> indexes;
    if (rc == tarnwick::SUCCESS) {
      indexes.assign(parser->structural_positions,
                     parser->structural_positions + parser->structural_count);
      for (size_t i = 1; i < indexes.size(); i++) {
        if (indexes[i] <= indexes[i - 1]) tarnwick_fuzz::fail("indexes not ascending");
      }
      if (!indexes.empty() && indexes.back() >= size) tarnwick_fuzz::fail("index beyond input");
    }
    // The stream modes: no fault, and every vector kernel gives the same
    // count, indexes and the two entries after them (where a cut-off
    // document's start is kept) as the first vector kernel.
    for (tarnwick::stage1_mode mode : {tarnwick::stream_batch, tarnwick::stream_last_batch}) {
      const tarnwick::error_code mode_rc = parser->stage1(input.data(), input.size(), mode);
      std::vector<uint32_t> entries;
      if (mode_rc == tarnwick::SUCCESS || mode_rc == tarnwick::EMPTY) {
        const uint32_t n = parser->structural_count;
        if (n > size) tarnwick_fuzz::fail("stream count beyond the input", impl->name());
        for (uint32_t k = 0; k < n; k++) entries.push_back(parser->structural_positions[k]);
        if (mode == tarnwick::stream_last_batch) {
          entries.push_back(parser->structural_positions[n]);
          entries.push_back(parser->structural_positions[n + 1]);
        }
      }
      entries.push_back(static_cast<uint32_t>(mode_rc));
      std::vector<uint32_t>& first = vector_stream[mode == tarnwick::stream_batch ? 0 : 1];
      if (impl->name() == "fallback") continue;
      if (first.empty()) {
        first = entries;
      } else if (entries != first) {
        tarnwick_fuzz::fail("vector kernels differ in a stream mode", impl->name());
      }
    }

    if (!have_reference) {
      reference = indexes;
      reference_rc = rc;
      have_reference = true;
    } else if (comparable && reference_rc == tarnwick::SUCCESS) {
      if (rc != reference_rc) tarnwick_fuzz::fail("result differs from fallback", impl->name());
      if (indexes != reference) tarnwick_fuzz::fail("indexes differ from fallback", impl->name());
    }
  }

  // And once through the C interface of the active kernel.
  tarnwick_stage1_context* ctx = tarnwick_stage1_create(0);
  if (ctx != nullptr) {
    std::vector<uint32_t> out(size + 1);
    uint32_t count = 0;
    (void)tarnwick_stage1_run(ctx, input.data(), 0, static_cast<uint32_t>(size), out.data(),
                              static_cast<uint32_t>(out.size()), &count);
    tarnwick_stage1_destroy(ctx);
  }
  return 0;
}
