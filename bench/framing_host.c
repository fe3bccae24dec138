/* The framing-only baseline: reads each frame with C stdio and writes its payload straight
   back as a frame, unparsed. What the I/O alone costs. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

int main(void) {
  unsigned char length[4];
  char* payload = NULL;
  size_t capacity = 0;
  while (fread(length, 1, 4, stdin) == 4) {
    const uint32_t n = (uint32_t)length[0] | (uint32_t)length[1] << 8 | (uint32_t)length[2] << 16 |
                       (uint32_t)length[3] << 24;
    if (n > 0x7FFFFFFFu) continue;
    if (n > capacity) {
      free(payload);
      payload = malloc(n);
      if (payload == NULL) return 1;
      capacity = n;
    }
    if (fread(payload, 1, n, stdin) != n) break;
    fwrite(length, 1, 4, stdout);
    fwrite(payload, 1, n, stdout);
    fflush(stdout);
  }
  free(payload);
  return 0;
}
