/* Compiled as strict C99: the C header must be plain C, and all four
   functions must link and behave from C. */
#include <stdio.h>
#include <string.h>

#include "tarnwick/stage1.h"

int main(void) {
  const char* text = "{\"a\":[1,true]}";
  uint32_t out[32];
  uint32_t count = 0;
  tarnwick_stage1_context* ctx = tarnwick_stage1_create(64);
  if (ctx == NULL) {
    puts("create failed");
    return 1;
  }
  int32_t rc = tarnwick_stage1_run(ctx, (const uint8_t*)text, 0, (uint32_t)strlen(text), out, 32,
                                   &count);
  if (rc != 0) {
    printf("run failed: %s\n", tarnwick_stage1_error_message(rc));
    return 1;
  }
  printf("count=%u first=%u last=%u\n", count, out[0], out[count - 1]);
  printf("message=%s\n", tarnwick_stage1_error_message(13));
  tarnwick_stage1_destroy(ctx);
  return count == 9 ? 0 : 1;
}
