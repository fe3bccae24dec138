#include <limits.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "this_os.h"

TBrowserOs ThisBrowserOs() {
  return TBrowserOs::Linux;
}

std::string OwnExecutable() {
  char path[PATH_MAX];
  const ssize_t size = readlink("/proc/self/exe", path, sizeof path);
  if (size <= 0 || size_t(size) >= sizeof path) return {};
  return std::string(path, size_t(size));
}

void EndWithParent() {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
}
