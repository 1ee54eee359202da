/* Indexes a JSON file through the C interface and prints how many structural
   positions it holds. With no argument it indexes the bundled sample. */
#include <stdio.h>
#include <stdlib.h>

#include "tarnwick/stage1.h"

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : TARNWICK_SAMPLE_PATH;
  FILE* f = fopen(path, "rb");
  if (f == NULL) {
    fprintf(stderr, "cannot open %s\n", path);
    return 1;
  }
  size_t cap = 1 << 16, len = 0;
  unsigned char* buf = malloc(cap);
  size_t got;
  while (buf != NULL && (got = fread(buf + len, 1, cap - len, f)) > 0) {
    len += got;
    if (len == cap) {
      unsigned char* bigger = realloc(buf, cap * 2);
      if (bigger == NULL) {
        free(buf);
        buf = NULL;
        break;
      }
      buf = bigger;
      cap *= 2;
    }
  }
  fclose(f);
  if (buf == NULL || len > 0xFFFFFFFFu) {
    fprintf(stderr, "cannot read %s\n", path);
    free(buf);
    return 1;
  }

  tarnwick_stage1_context* ctx = tarnwick_stage1_create((uint32_t)len);
  /* A file of n bytes has at most n structural positions. */
  uint32_t* positions = malloc((len + 1) * sizeof(uint32_t));
  if (ctx == NULL || positions == NULL) {
    fprintf(stderr, "out of memory\n");
    return 1;
  }
  uint32_t count = 0;
  int32_t rc = tarnwick_stage1_run(ctx, buf, 0, (uint32_t)len, positions, (uint32_t)len + 1, &count);
  if (rc != 0) {
    fprintf(stderr, "%s: %s\n", path, tarnwick_stage1_error_message(rc));
    tarnwick_stage1_destroy(ctx);
    return 1;
  }
  printf("%s: %u structural positions in %zu bytes\n", path, count, len);
  tarnwick_stage1_destroy(ctx);
  free(positions);
  free(buf);
  return 0;
}
