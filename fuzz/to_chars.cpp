// Shortest double-to-text: every finite double read from the input prints to
// at most 24 characters that read back to the very same bits.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "tarnwick/to_chars.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (size_t off = 0; off + 8 <= size; off += 8) {
    double value;
    std::memcpy(&value, data + off, 8);
    if (!std::isfinite(value)) continue;
    char buf[32];
    std::memset(buf, 'x', sizeof buf);
    char* end = tarnwick::internal::to_chars(buf, buf + sizeof buf, value);
    const size_t len = static_cast<size_t>(end - buf);
    if (len == 0 || len > 24) tarnwick_fuzz::fail("length", std::to_string(len));
    std::string text(buf, len);
    double back = std::strtod(text.c_str(), nullptr);
    if (std::memcmp(&back, &value, 8) != 0) tarnwick_fuzz::fail("round trip", text);
  }
  return 0;
}
