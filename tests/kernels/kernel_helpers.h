#ifndef TARNWICK_TESTS_KERNELS_HELPERS_H
#define TARNWICK_TESTS_KERNELS_HELPERS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace kernels_test {

using tarnwick::error_code;
using tarnwick::stage1_mode;

// What one stage 1 run leaves behind.
struct stage1_outcome {
  error_code result{tarnwick::SUCCESS};
  uint32_t count{0};
  std::vector<uint32_t> indexes;   // the `count` structural indexes
  std::vector<uint32_t> trailing;  // the three entries after them
  bool operator==(const stage1_outcome& o) const {
    return result == o.result && count == o.count && indexes == o.indexes && trailing == o.trailing;
  }
};

inline std::ostream& operator<<(std::ostream& os, const stage1_outcome& o) {
  os << "result " << static_cast<int>(o.result) << ", count " << o.count << ", indexes [";
  for (size_t i = 0; i < o.indexes.size() && i < 40; i++) os << (i ? " " : "") << o.indexes[i];
  if (o.indexes.size() > 40) os << " ...";
  os << "], trailing [";
  for (size_t i = 0; i < o.trailing.size(); i++) os << (i ? " " : "") << o.trailing[i];
  return os << "]";
}

// Runs stage 1 of `kernel` on `text`. The structural count and array are
// read whatever the result, so that callers can check what a failure leaves.
inline stage1_outcome run_stage1(const std::string& kernel, const std::string& text,
                                 stage1_mode mode = tarnwick::whole_input) {
  auto parser = tarnwick_test::make_parser(kernel, text.size() == 0 ? 1 : text.size());
  stage1_outcome o;
  if (!parser) {
    ADD_FAILURE() << "no parser for " << kernel;
    return o;
  }
  o.result = parser->stage1(reinterpret_cast<const uint8_t*>(text.data()), text.size(), mode);
  o.count = parser->structural_count;
  o.indexes.assign(parser->structural_positions, parser->structural_positions + o.count);
  o.trailing.assign(parser->structural_positions + o.count,
                    parser->structural_positions + o.count + 3);
  return o;
}

inline bool validate(const std::string& kernel, const std::string& text) {
  return tarnwick_test::kernel(kernel)->validate_utf8(text.data(), text.size());
}

inline const std::vector<std::string>& vector_kernels() {
#if defined(__aarch64__)
  static const std::vector<std::string> names = {"neon"};
#else
  static const std::vector<std::string> names = {"icelake", "haswell", "westmere"};
#endif
  return names;
}

// Hex dump for failure messages.
inline std::string hex(const std::string& s, size_t limit = 96) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < s.size() && i < limit; i++) {
    const uint8_t b = static_cast<uint8_t>(s[i]);
    if (i) out += ' ';
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  if (s.size() > limit) out += " ...";
  return out;
}

// A fixture over the vector kernels, skipping those this processor
// (and build) cannot run.
class vector_kernel : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override { TARNWICK_REQUIRE_KERNEL(GetParam()); }
  const std::string& name() const { return GetParam(); }
};

// Over every kernel.
class any_kernel : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override { TARNWICK_REQUIRE_KERNEL(GetParam()); }
  const std::string& name() const { return GetParam(); }
};

}  // namespace kernels_test

#endif
