#ifndef TARNWICK_TESTS_MINIFY_SUPPORT_H
#define TARNWICK_TESTS_MINIFY_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "tarnwick/error.h"
#include "tarnwick/implementation.h"
#include "support/test_support.h"

namespace minify_test {

// What a correct minifier keeps: an independent byte-at-a-time reading of
// the rules (escapes counted everywhere, unescaped quotes toggle the string
// state, the four whitespace bytes dropped outside strings).
struct expected_t {
  std::string kept;  // the kept bytes, also when a string is left open
  bool string_left_open;
};

inline expected_t expected_minify(std::string_view in) {
  expected_t r{std::string(), false};
  bool escaped = false;
  for (char ch : in) {
    const bool this_escaped = escaped;
    escaped = ch == '\\' && !this_escaped;
    if (ch == '"' && !this_escaped) r.string_left_open = !r.string_left_open;
    const bool whitespace = ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r';
    if (!whitespace || r.string_left_open) r.kept += ch;
  }
  return r;
}

struct run_t {
  tarnwick::error_code code;
  size_t length;
  std::string out;  // the first `length` output bytes
};

// Runs one kernel with the input ending right before an inaccessible page
// and an output buffer of exactly the input's length, also ending right
// before one: any read past the input or write past the output faults.
inline run_t run_guarded(const tarnwick::implementation& k, std::string_view in) {
  tarnwick_test::guarded_buffer input{std::string(in)};
  tarnwick_test::guarded_buffer output(in.size());
  if (in.size() > 0) std::memset(output.data(), 0xEE, in.size());
  size_t length = ~size_t{0};
  const tarnwick::error_code code = k.minify(input.data(), in.size(), output.data(), length);
  run_t r{code, length, std::string()};
  if (length <= in.size()) r.out.assign(reinterpret_cast<const char*>(output.data()), length);
  return r;
}

// Checks one kernel's run against the expectation: on success the kept
// bytes exactly; with a string left open UNCLOSED_STRING and the length the
// kernel family reports (the scalar kernel has copied the whole input by
// then and reports its count, the vector kernels report 0).
inline void check_against_expected(const std::string& kernel_name, std::string_view in,
                                   const run_t& got) {
  const expected_t want = expected_minify(in);
  if (!want.string_left_open) {
    ASSERT_EQ(got.code, tarnwick::SUCCESS);
    ASSERT_EQ(got.length, want.kept.size());
    ASSERT_EQ(got.out, want.kept);
    return;
  }
  ASSERT_EQ(got.code, tarnwick::UNCLOSED_STRING);
  if (kernel_name == "fallback") {
    ASSERT_EQ(got.length, want.kept.size());
    ASSERT_EQ(got.out, want.kept);
  } else {
    ASSERT_EQ(got.length, 0u);
  }
}

}  // namespace minify_test

#endif
