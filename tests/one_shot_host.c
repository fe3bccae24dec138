// A host that answers one message and exits, as hosts written for sendNativeMessage do: it reads
// one frame and answers {"done": true}. The conformance run passes it with a note, and fails it
// with --port.
#include <fcntl.h>
#include <io.h>
#include <stdint.h>
#include <stdio.h>

int main(void) {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  unsigned char field[4];
  if (fread(field, 1, 4, stdin) != 4) return 0;
  uint32_t left = (uint32_t)field[0] | (uint32_t)field[1] << 8 | (uint32_t)field[2] << 16 |
                  (uint32_t)field[3] << 24;
  char buffer[65536];
  while (left > 0) {
    const size_t n = fread(buffer, 1, left < sizeof buffer ? left : sizeof buffer, stdin);
    if (n == 0) return 1;
    left -= (uint32_t)n;
  }
  static const char reply[] = "{\"done\": true}";
  const unsigned char length[4] = {sizeof reply - 1, 0, 0, 0};
  fwrite(length, 1, 4, stdout);
  fwrite(reply, 1, sizeof reply - 1, stdout);
  fflush(stdout);
  return 0;
}
