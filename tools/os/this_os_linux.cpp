#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "this_os.h"

std::string OwnExecutable() {
  char path[PATH_MAX];
  const ssize_t size = readlink("/proc/self/exe", path, sizeof path);
  if (size <= 0 || size_t(size) >= sizeof path) return {};
  return std::string(path, size_t(size));
}

void EndWithParent() {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
}

void AwaitChildEnd(int pid, int milliseconds) {
  // A process descriptor becomes readable when the process ends: the end is seen at once, not at
  // the next look. (Kernels before 5.3 have none: then the whole time is slept.)
  const int fd = int(syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) {
    usleep(useconds_t(milliseconds) * 1000);
    return;
  }
  pollfd ready{fd, POLLIN, 0};
  poll(&ready, 1, milliseconds);
  close(fd);
}
