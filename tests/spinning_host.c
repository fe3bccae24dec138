// A host that answers nothing and, once its input ends, spins for ever. Wine says such a process
// used 0 ms of CPU time: the conformance run must not pass its spin check there.
#include <fcntl.h>
#include <io.h>
#include <stdio.h>

int main(void) {
  char buffer[4096];
  _setmode(_fileno(stdin), _O_BINARY);
  while (fread(buffer, 1, sizeof buffer, stdin) > 0) {
  }
  for (volatile unsigned long spins = 0;; spins = spins + 1) {
  }
}
