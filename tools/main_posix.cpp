#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "nm_client.h"

namespace {

// A closed standard handle would be taken by the first pipe, and the host started without it.
void OpenStandardHandles() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
      const int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (null >= 0 && null != fd) {
        dup2(null, fd);
        close(null);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  OpenStandardHandles();
  // A host that has ended must show up as a failed write, not end the client.
  signal(SIGPIPE, SIG_IGN);
  // A path as typed (build/release/nm-client) is how the user runs it again; a bare name came
  // from PATH.
  const std::string invoked = argc > 0 && std::strchr(argv[0], '/') ? argv[0] : "nm-client";
  return RunNmClient(std::vector<std::string>(argv + 1, argv + argc), invoked);
}
