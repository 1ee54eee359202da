#ifndef TARNWICK_FUZZ_SUPPORT_H
#define TARNWICK_FUZZ_SUPPORT_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/kernels.h"
#include "tarnwick/implementation.h"

namespace tarnwick_fuzz {

// The kernels this build can run here; fallback first.
inline const std::vector<const tarnwick::implementation*>& runnable_kernels() {
  static const std::vector<const tarnwick::implementation*> kernels = [] {
    std::vector<const tarnwick::implementation*> out;
    const auto& list = tarnwick::get_available_implementations();
    out.push_back(list["fallback"]);
    for (const tarnwick::implementation* impl : list) {
      if (impl != list["fallback"] && tarnwick::internal::can_run_on_this_processor(*impl)) {
        out.push_back(impl);
      }
    }
    return out;
  }();
  return kernels;
}

// A copy of the input in a heap block of exactly len + padding bytes, the
// padding zeroed, so that a sanitizer catches any read past the promise.
class exact_copy {
 public:
  exact_copy(const uint8_t* data, size_t len, size_t padding)
      : len_(len), buf_(static_cast<uint8_t*>(std::malloc(len + padding + (len + padding == 0)))) {
    if (len) std::memcpy(buf_, data, len);
    std::memset(buf_ + len, 0, padding);
  }
  ~exact_copy() { std::free(buf_); }
  exact_copy(const exact_copy&) = delete;
  exact_copy& operator=(const exact_copy&) = delete;
  const uint8_t* data() const { return buf_; }
  size_t size() const { return len_; }

 private:
  size_t len_;
  uint8_t* buf_;
};

// The length of a UTF-8 byte-order mark at the start of the input (3 or 0):
// the host parser skips it, the parser object and the reference read it as
// it is.
inline size_t byte_order_mark_length(const uint8_t* data, size_t size) {
  return size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF ? 3 : 0;
}

[[noreturn]] inline void fail(const char* what, const std::string& detail = "") {
  std::fprintf(stderr, "fuzz check failed: %s %s\n", what, detail.c_str());
  std::abort();
}

}  // namespace tarnwick_fuzz

#endif
