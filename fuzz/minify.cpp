// Minifying in every kernel against a byte-at-a-time model: the same
// verdict, and on success the same bytes. The input has no padding and the
// output block is exactly as long as the input, so a sanitizer sees any read
// or write beyond what the contract allows. When the text parses, its
// minified form parses to the very same tape and string records.
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "parse_support.h"
#include "tarnwick/implementation.h"

namespace {

using tarnwick_fuzz::fail;

// Whitespace outside strings is dropped; backslashes escape the next byte
// everywhere, also outside strings.
bool model_minify(const uint8_t* data, size_t size, std::string& out) {
  bool in_string = false;
  bool escaped = false;
  for (size_t i = 0; i < size; i++) {
    const uint8_t c = data[i];
    if (c == '"' && !escaped) in_string = !in_string;
    escaped = c == '\\' && !escaped;
    if (in_string || !tarnwick_fuzz::is_ws(c)) out += static_cast<char>(c);
  }
  return !in_string;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string expected;
  const bool closed = model_minify(data, size, expected);
  tarnwick_fuzz::exact_copy input(data, size, 0);
  std::string minified;
  for (const tarnwick::implementation* kernel : tarnwick_fuzz::runnable_kernels()) {
    uint8_t* out = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    size_t out_len = 12345;
    const tarnwick::error_code rc = kernel->minify(input.data(), size, out, out_len);
    if (closed) {
      if (rc != tarnwick::SUCCESS) fail("minify result", kernel->name() + " " + std::to_string(rc));
      if (out_len != expected.size() || std::memcmp(out, expected.data(), out_len) != 0) {
        fail("minified bytes differ from the model", kernel->name());
      }
    } else {
      if (rc != tarnwick::UNCLOSED_STRING) fail("unclosed string not reported", kernel->name());
      // fallback reports what it kept; the vector kernels report nothing.
      const size_t want = kernel->name() == "fallback" ? expected.size() : 0;
      if (out_len != want) fail("output length with an unclosed string", kernel->name());
    }
    free(out);
  }
  // The free function forwards to the active kernel.
  {
    std::vector<char> out(size ? size : 1);
    size_t out_len = 0;
    const tarnwick::error_code rc =
        tarnwick::minify(reinterpret_cast<const char*>(input.data()), size, out.data(), out_len);
    if ((rc == tarnwick::SUCCESS) != closed) fail("free minify result");
    if (closed && std::string(out.data(), out_len) != expected) fail("free minify bytes");
  }
  if (!closed || size > 65536) return 0;
  // Whitespace between tokens carries nothing: the tapes must be equal.
  const tarnwick::implementation& kernel = *tarnwick_fuzz::runnable_kernels().back();
  tarnwick_fuzz::parse_outcome before, after;
  {
    tarnwick_fuzz::padded_copy in(data, size, 0);
    tarnwick_fuzz::run_parse(kernel, in.data(), in.size(), 1024, true, before);
  }
  if (!tarnwick_fuzz::succeeded(before)) return 0;
  {
    tarnwick_fuzz::padded_copy in(reinterpret_cast<const uint8_t*>(expected.data()),
                                  expected.size(), 0);
    tarnwick_fuzz::run_parse(kernel, in.data(), in.size(), 1024, true, after);
  }
  if (!tarnwick_fuzz::succeeded(after) || after.tape != before.tape || after.strings != before.strings) {
    fail("minified text parses differently", tarnwick_fuzz::describe(after));
  }
  return 0;
}
