#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>

#include "printable.h"
#include "subprocess.h"
#include "this_os.h"

namespace {

// pipe2 is not on macOS.
bool MakePipe(int fds[2]) {
  if (pipe(fds) != 0) return false;
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  fcntl(fds[1], F_SETFD, FD_CLOEXEC);
  return true;
}

// Our ends never block: every wait on them is a poll with a deadline.
void MakeNonBlocking(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

}  // namespace

namespace {

// In the child, which becomes the host: its own group, its standard handles, its folder, then
// the program; why it could not start is written to report, which exec would have closed.
[[noreturn]] void BecomeHost(const std::string& program, std::vector<char*>& argv,
                             const std::string& folder, bool nonBlocking, char* const* viaShell,
                             const TChildOptions& options, int input, int output, int errors,
                             int report) {
  // A group of its own, so that what it starts is ended with it.
  setpgid(0, 0);
  if (options.EndWithParent) EndWithParent();
  // Every signal as the system gives it, as browsers start a host: one that nm-client's own
  // starter ignored (nohup, a script's background job) must still end the host.
  for (int number = 1; number < NSIG; ++number) {
    if (number != SIGKILL && number != SIGSTOP) signal(number, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  dup2(input, 0);
  dup2(output, 1);
  if (options.PipeErrors) dup2(errors, 2);
  // Its own open files, apart from ours: our ends keep their mode.
  if (nonBlocking) {
    MakeNonBlocking(0);
    MakeNonBlocking(1);
  }
  int failure = 0;
  if (chdir(folder.c_str()) != 0) {
    failure = errno;
  } else {
    execv(program.c_str(), argv.data());
    failure = errno;
    // Chromium starts a host with execvp, which runs a script without "#!" with /bin/sh.
    // (Made before the fork: a child of threads allocates nothing.)
    if (failure == ENOEXEC && viaShell) {
      execv("/bin/sh", viaShell);
      failure = errno;
    }
  }
  (void)!write(report, &failure, sizeof failure);
  _exit(127);
}

}  // namespace

namespace {

// Why exec of program failed with failure, in words: a file that is there but "not found" is a
// script whose interpreter is missing.
std::string WhyExecFailed(const std::string& program, int failure) {
  struct stat st;
  if (failure != ENOENT || stat(program.c_str(), &st) != 0) return std::strerror(failure);
  std::ifstream file(program);
  std::string line;
  std::getline(file, line);
  if (line.rfind("#!", 0) != 0) return std::strerror(failure);
  return "the interpreter its first line names is missing: " + Printable(line.substr(0, 200));
}

}  // namespace

// Browsers on Linux and macOS start every host directly.
std::optional<TChild> StartChild(const std::string& program,
                                 const std::vector<std::string>& arguments,
                                 const std::string& folder, TStartWay way, bool nonBlocking,
                                 TDeadline, std::string& error, const TChildOptions& options) {
  int input[2] = {-1, -1}, output[2] = {-1, -1}, report[2] = {-1, -1}, errors[2] = {-1, -1};
  // What was opened when a later pipe or the fork fails (a process out of descriptors).
  const auto closeAll = [&] {
    for (const int fd :
         {input[0], input[1], output[0], output[1], report[0], report[1], errors[0], errors[1]}) {
      if (fd >= 0) close(fd);
    }
  };
  if (!MakePipe(input) || !MakePipe(output) || !MakePipe(report) ||
      (options.PipeErrors && !MakePipe(errors))) {
    error = std::string("pipe: ") + std::strerror(errno);
    closeAll();
    return std::nullopt;
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> viaShell = {const_cast<char*>("sh")};
  viaShell.insert(viaShell.end(), argv.begin(), argv.end());

  const pid_t pid = fork();
  if (pid < 0) {
    error = std::string("fork: ") + std::strerror(errno);
    closeAll();
    return std::nullopt;
  }
  if (pid == 0) {
    BecomeHost(program, argv, folder, nonBlocking,
               way == TStartWay::ThroughInterpreter ? viaShell.data() : nullptr, options, input[0],
               output[1], errors[1], report[1]);
  }
  setpgid(pid, pid);  // (also here: whichever runs first)
  close(input[0]);
  close(output[1]);
  close(report[1]);
  if (options.PipeErrors) close(errors[1]);
  int failure = 0;
  ssize_t n;
  while ((n = read(report[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  if (n == sizeof failure) {
    error = WhyExecFailed(program, failure);
    close(input[1]);
    close(output[0]);
    if (options.PipeErrors) close(errors[0]);
    WaitForChild(TChild{pid, -1, -1, -1}, -1);
    return std::nullopt;
  }
  MakeNonBlocking(input[1]);
  MakeNonBlocking(output[0]);
  if (options.PipeErrors) MakeNonBlocking(errors[0]);
  return TChild{pid, input[1], output[0], pid, errors[0]};
}

namespace {

// The host that a request to end nm-client is passed to; read in the signal handler.
volatile sig_atomic_t GPassedTo = 0;

// To the host alone, as browsers signal it: what it started is its own affair.
void PassOn(int signal) {
  if (GPassedTo > 0) kill(pid_t(GPassedTo), signal);
}

// Passes the request on, and ends the host as a browser does if it has not ended 3 s later;
// then takes the request for nm-client itself, as if no handler had been set. (Only calls that
// are safe in a signal handler.)
void PassOnAndEnd(int signal) {
  const pid_t host = pid_t(GPassedTo);
  if (host > 0) {
    kill(host, signal);
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 30 && !ended; ++i) {
      const pid_t seen = waitpid(host, &status, WNOHANG);
      ended = seen == host || seen < 0;  // (or already reaped by a thread of ours)
      const timespec pause{0, 100L * 1000 * 1000};
      if (!ended) nanosleep(&pause, nullptr);
    }
    if (!ended) kill(host, SIGKILL);
  }
  ::signal(signal, SIG_DFL);
  raise(signal);
}

void HandleTermination(void (*handler)(int), int flags, bool everyEnd) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
  // Ctrl-\ and the other signals that end a process by default, where asked.
  if (!everyEnd) return;
  for (const int signal :
       {SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ})
    sigaction(signal, &action, nullptr);
}

}  // namespace

void EndChildWithThis(const TChild& child) {
  GPassedTo = sig_atomic_t(child.Process);
  HandleTermination(PassOnAndEnd, 0, true);
}

void PassTerminationTo(const TChild& child) {
  GPassedTo = sig_atomic_t(child.Process);
  HandleTermination(PassOn, SA_RESTART, false);
}

TChildEnd WaitForChild(const TChild& child, int milliseconds) {
  const auto pid = pid_t(child.Process);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  // Looked at again once it has ended, or after 1 ms up to 10 ms: most hosts end by then.
  int pause = 1;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, milliseconds < 0 ? 0 : WNOHANG);
    if (done < 0 && errno == EINTR) continue;
    if (done == pid) {
      TChildEnd end;
      end.Ended = true;
      if (WIFEXITED(status)) end.ExitStatus = WEXITSTATUS(status);
      if (WIFSIGNALED(status)) end.Signal = WTERMSIG(status);
      return end;
    }
    if (done < 0 || std::chrono::steady_clock::now() >= deadline) return {};
    AwaitChildEnd(pid, pause);
    pause = std::min(pause * 2, 10);
  }
}

void KillChild(const TChild& child) {
  if (child.Group > 0) kill(-pid_t(child.Group), SIGKILL);
  kill(pid_t(child.Process), SIGKILL);
  WaitForChild(child, -1);
}

std::optional<bool> EndGroup(const TChild& child) {
  if (child.Group <= 0 || kill(-pid_t(child.Group), 0) != 0) return false;
  kill(-pid_t(child.Group), SIGKILL);
  return true;
}

// Linux says it in /proc (for a child not yet waited for, too); other systems have no such file.
std::optional<std::chrono::milliseconds> ChildCpuTime(const TChild& child) {
  std::ifstream file("/proc/" + std::to_string(child.Process) + "/stat");
  std::string stat;
  if (!std::getline(file, stat)) return std::nullopt;
  // After the name in parentheses (which may hold anything): the state, then fields 4 to 13,
  // then user and system time, and that of the children it waited for, in clock ticks.
  std::istringstream fields(stat.substr(stat.rfind(')') + 1));
  std::string skipped;
  for (int i = 0; i < 11; ++i) fields >> skipped;
  long long utime = 0, stime = 0, cutime = 0, cstime = 0;
  if (!(fields >> utime >> stime >> cutime >> cstime)) return std::nullopt;
  const long ticks = sysconf(_SC_CLK_TCK);
  if (ticks <= 0) return std::nullopt;
  return std::chrono::milliseconds((utime + stime + cutime + cstime) * 1000 / ticks);
}

std::uint64_t ProcessId(const TChild& child) {
  return std::uint64_t(child.Process);
}

bool CpuTimeIsMeasured() {
  // The kernel counts every process's time.
  return true;
}

std::string SignalName(int signal) {
  return strsignal(signal);
}
