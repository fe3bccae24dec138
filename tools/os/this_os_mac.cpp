#include <limits.h>
#include <mach-o/dyld.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "this_os.h"

std::string OwnExecutable() {
  std::uint32_t size = 0;
  _NSGetExecutablePath(nullptr, &size);
  std::vector<char> path(size + 1);
  if (_NSGetExecutablePath(path.data(), &size) != 0) return {};
  char resolved[PATH_MAX];
  return realpath(path.data(), resolved) ? resolved : "";
}

void EndWithParent() {}

void AwaitChildEnd(int, int milliseconds) {
  usleep(useconds_t(milliseconds) * 1000);
}
