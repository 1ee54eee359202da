#ifndef TARNWICK_TESTS_SUPPORT_H
#define TARNWICK_TESTS_SUPPORT_H

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/implementation.h"

namespace tarnwick_test {

// Whether the build runs under AddressSanitizer or UndefinedBehaviorSanitizer
// (GCC tells the first by a macro, Clang both by __has_feature): the long
// randomised loops run fewer rounds there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized_build = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
constexpr bool sanitized_build = true;
#else
constexpr bool sanitized_build = false;
#endif
#else
constexpr bool sanitized_build = false;
#endif

// The shared corpora: $TARNWICK_TEST_DATA, else ../shared/data beside the
// source tree. Empty when neither exists.
std::string data_dir();
// data_dir() + "/" + relative, or empty when the corpora are absent.
std::string data_path(const std::string& relative);
std::optional<std::string> read_file(const std::string& path);
// Every regular file of a directory, sorted by name.
std::vector<std::string> list_files(const std::string& dir);

#define TARNWICK_REQUIRE_DATA()                                                   \
  do {                                                                            \
    if (::tarnwick_test::data_dir().empty())                                      \
      GTEST_SKIP() << "test corpora not found (set TARNWICK_TEST_DATA)";          \
  } while (0)

// The kernels of this processor family by name, in list order (four on
// x86-64, two on aarch64).
const std::vector<std::string>& kernel_names();
const tarnwick::implementation* kernel(const std::string& name);
// Whether this build can run the kernel on this processor.
bool kernel_runnable(const std::string& name);
#define TARNWICK_REQUIRE_KERNEL(name)                                              \
  do {                                                                            \
    if (!::tarnwick_test::kernel_runnable(name))                                  \
      GTEST_SKIP() << "kernel " << (name) << " cannot run on this processor";     \
  } while (0)

std::unique_ptr<tarnwick::internal::dom_parser_implementation> make_parser(
    const std::string& kernel_name, size_t capacity, size_t max_depth = 1024);

// gtest parameter name printer for kernel-parameterised suites.
struct kernel_param_name {
  std::string operator()(const testing::TestParamInfo<std::string>& info) const {
    return info.param;
  }
};

// A buffer whose last byte (plus `padding`) sits right before an inaccessible
// page, so any read past it faults.
class guarded_buffer {
 public:
  explicit guarded_buffer(size_t len, size_t padding = 0);
  guarded_buffer(const std::string& content, size_t padding = 0);
  ~guarded_buffer();
  guarded_buffer(const guarded_buffer&) = delete;
  guarded_buffer& operator=(const guarded_buffer&) = delete;
  uint8_t* data() { return data_; }
  size_t size() const { return len_; }

 private:
  uint8_t* map_{nullptr};
  size_t map_len_{0};
  uint8_t* data_{nullptr};
  size_t len_{0};
};

// A key as one JSON Pointer reference token: '~' as "~0", '/' as "~1".
std::string escape_token(std::string_view key);

// A random valid JSON document of roughly `target_len` bytes: nested arrays
// and objects, strings with escapes (including backslash runs and \u
// escapes), non-ASCII text, numbers and atoms. Deterministic for a seed.
std::string random_json(uint64_t seed, size_t target_len);

}  // namespace tarnwick_test

#endif
