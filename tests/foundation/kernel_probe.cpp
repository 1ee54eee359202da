// Prints what the kernel selection of a fresh process does, for tests that
// need a new process (the slot before first use, the environment override,
// other processor models under an emulator).
#include <cstdio>
#include <string>

#include "tarnwick/implementation.h"

int main() {
  auto& slot = tarnwick::get_active_implementation();
  const tarnwick::implementation* before = slot.load();
  bool before_is_kernel = false;
  for (const tarnwick::implementation* impl : tarnwick::get_available_implementations()) {
    if (impl == before) before_is_kernel = true;
  }
  std::printf("before_is_kernel=%d\n", before_is_kernel ? 1 : 0);
  // The first operation through the slot makes the choice.
  const std::string name = before->name();
  const tarnwick::implementation* after = slot.load();
  std::printf("name=%s\n", name.c_str());
  std::printf("slot_changed=%d\n", after != before ? 1 : 0);
  std::printf("active=%s\n", after->name().c_str());
  std::printf("description=%s\n", after->description().c_str());

  char out[16] = {0};
  size_t out_len = 99;
  tarnwick::error_code minify_result = tarnwick::minify("[ 1 ]", 5, out, out_len);
  std::printf("minify=%d out_len=%zu\n", static_cast<int>(minify_result), out_len);
  std::printf("validate_valid=%d\n", tarnwick::validate_utf8("abc", 3) ? 1 : 0);
  return 0;
}
