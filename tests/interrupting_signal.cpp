// Preloaded into the host by the interrupted-reads test: SIGUSR1 gets a handler installed
// without SA_RESTART, so a signal that arrives while the host waits in read() makes the call
// fail with EINTR instead of being restarted by the kernel.
#include <signal.h>

namespace {

void Ignore(int) {}

__attribute__((constructor)) void InstallHandler() {
  struct sigaction action = {};
  action.sa_handler = Ignore;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(SIGUSR1, &action, nullptr);
}

}  // namespace
