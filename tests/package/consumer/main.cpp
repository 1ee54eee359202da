// A host that knows tarnwick only through its installed package.
#include <tarnwick/tarnwick.h>

#include <cstdio>
#include <cstring>

int main() {
  const char* text = "[1, 2, 3]";
  uint32_t out[16];
  uint32_t count = 0;
  tarnwick_stage1_context* ctx = tarnwick_stage1_create(64);
  if (ctx == nullptr) return 1;
  int32_t rc = tarnwick_stage1_run(ctx, reinterpret_cast<const uint8_t*>(text), 0,
                                   static_cast<uint32_t>(std::strlen(text)), out, 16, &count);
  tarnwick_stage1_destroy(ctx);
  const tarnwick::implementation* active = tarnwick::get_active_implementation().load();
  std::printf("rc=%d count=%u kernel=%s version=%s\n", rc, count, active->name().c_str(),
              TARNWICK_VERSION);
  // The exception type's typeinfo lives in the library: catching it here
  // needs the library to export it.
  bool caught = false;
  try {
    throw tarnwick::tarnwick_error(tarnwick::NO_SUCH_FIELD);
  } catch (const tarnwick::tarnwick_error& e) {
    caught = e.error() == tarnwick::NO_SUCH_FIELD;
  }
  std::printf("caught=%d\n", caught ? 1 : 0);
  return rc == 0 && count == 7 && caught ? 0 : 1;
}
