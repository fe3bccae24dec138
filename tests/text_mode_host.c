// A host whose standard output is in text mode, as a C runtime leaves it unless told otherwise:
// it answers {"echo": TEXT} to each message's "text" string, and every 0A byte of a length it
// writes comes out as 0D 0A. The conformance run must fail its lengths-out check and no other.
#include <fcntl.h>
#include <io.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// The "text" member's string, escapes and all, as [*begin, return); null if there is none.
static const char* Text(const char* message, const char** begin) {
  const char* p = strstr(message, "\"text\"");
  if (!p) return NULL;
  for (p += 6; *p == ' ' || *p == ':'; ++p) {
  }
  if (*p != '"') return NULL;
  *begin = ++p;
  while (*p && *p != '"') p += p[0] == '\\' && p[1] ? 2 : 1;
  return *p ? p : NULL;
}

static int Answer(const char* message) {
  const char* begin = NULL;
  const char* end = Text(message, &begin);
  const size_t size = end ? (size_t)(end - begin) : 0;
  char* reply = malloc(size + 16);
  if (!reply) return 0;
  const int n = end ? snprintf(reply, size + 16, "{\"echo\": \"%.*s\"}", (int)size, begin)
                    : snprintf(reply, size + 16, "{\"echo\": null}");
  const uint32_t length = (uint32_t)n;
  const unsigned char field[4] = {(unsigned char)length, (unsigned char)(length >> 8),
                                  (unsigned char)(length >> 16), (unsigned char)(length >> 24)};
  const int written =
      fwrite(field, 1, 4, stdout) == 4 && fwrite(reply, 1, length, stdout) == length;
  free(reply);
  return written && fflush(stdout) == 0;
}

int main(void) {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_TEXT);
  for (;;) {
    unsigned char field[4];
    if (fread(field, 1, 4, stdin) != 4) return 0;
    const uint32_t length = (uint32_t)field[0] | (uint32_t)field[1] << 8 |
                            (uint32_t)field[2] << 16 | (uint32_t)field[3] << 24;
    char* message = malloc((size_t)length + 1);
    if (!message || fread(message, 1, length, stdin) != length) return 1;
    message[length] = '\0';
    const int answered = Answer(message);
    free(message);
    if (!answered) return 1;
  }
}
