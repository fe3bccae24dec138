#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "nm_client.h"
#include "text_win32.h"

extern "C" int wmain(int argc, wchar_t** argv) {
  // Frames and replies are bytes; a line is ended by LF, as on Linux (a CR before it is dropped).
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(Narrow(argv[i]));
  return RunNmClient(arguments);
}
