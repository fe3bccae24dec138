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
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "child_process.h"
#include "host_manifest.h"
#include "host_rules.h"
#include "safe_file.h"
#include "this_os.h"

namespace {

// pipe2 is not on macOS.
bool MakePipe(int fds[2]) {
  if (pipe(fds) != 0) return false;
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  fcntl(fds[1], F_SETFD, FD_CLOEXEC);
  return true;
}

bool InGroup(gid_t group) {
  if (group == getegid()) return true;
  gid_t groups[NGROUPS_MAX];
  const int count = getgroups(NGROUPS_MAX, groups);
  for (int i = 0; i < count; ++i) {
    if (groups[i] == group) return true;
  }
  return false;
}

// Whether the bits of st grant this process's user (or, for everyone, any other user) the
// permission in mask (S_IXUSR-style, of the owner's triple).
bool Granted(const struct stat& st, mode_t ownerMask, bool forEveryone) {
  // (mode_t is 16 bits on macOS: the shifts are ints.)
  const auto group = static_cast<mode_t>(ownerMask >> 3);
  const auto other = static_cast<mode_t>(ownerMask >> 6);
  if (forEveryone) return (st.st_mode & other) != 0;
  if (st.st_uid == geteuid()) return (st.st_mode & ownerMask) != 0;
  if (InGroup(st.st_gid)) return (st.st_mode & group) != 0;
  return (st.st_mode & other) != 0;
}

// Our ends never block: every wait on them is a poll with a deadline.
void MakeNonBlocking(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Milliseconds for poll until deadline: -1 for none, 0 once it has passed.
int PollTimeout(TDeadline deadline) {
  if (!deadline) return -1;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        *deadline - std::chrono::steady_clock::now())
                        .count();
  // Rounded up, so that the wait does not end just before the deadline.
  return left < 0 ? 0 : int(std::min<long long>(left + 1, 1 << 30));
}

// Waits until fd is ready for events; false at the deadline.
bool AwaitReady(int fd, short events, TDeadline deadline) {
  for (;;) {
    pollfd polled{fd, events, 0};
    const int n = poll(&polled, 1, PollTimeout(deadline));
    if (n < 0 && errno == EINTR) continue;
    return n != 0;
  }
}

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

TSystem ThisSystem() {
  return TSystem::Posix;
}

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
                                 const std::string& folder, std::optional<TBrowserFamily> family,
                                 bool nonBlocking, TDeadline, std::string& error,
                                 const TChildOptions& options) {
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
               family == TBrowserFamily::Chromium ? viaShell.data() : nullptr, options, input[0],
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

TTransfer WriteSome(int pipe, std::string_view bytes, TDeadline deadline, std::size_t& done) {
  while (done < bytes.size()) {
    const ssize_t n = write(pipe, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += std::size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!AwaitReady(pipe, POLLOUT, deadline)) return TTransfer::TimedOut;
      continue;
    }
    return TTransfer::Closed;
  }
  return TTransfer::Done;
}

}  // namespace

TTransfer WritePipe(std::intptr_t pipe, std::string_view bytes, TDeadline deadline,
                    std::size_t* written) {
  std::size_t done = 0;
  const TTransfer status = WriteSome(int(pipe), bytes, deadline, done);
  if (written) *written = done;
  return status;
}

TReadSome ReadSome(std::intptr_t pipe, char* buffer, std::size_t count, TDeadline deadline) {
  // Waited for before the read, not after one that finds nothing: a relay between a browser and
  // a host that answer one message at a time would otherwise make a read for nothing each time.
  for (;;) {
    if (!AwaitReady(int(pipe), POLLIN, deadline)) return {TTransfer::TimedOut, 0};
    const ssize_t n = read(int(pipe), buffer, count);
    if (n > 0) return {TTransfer::Done, std::size_t(n)};
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    return {TTransfer::Closed, 0};
  }
}

void ClosePipe(std::intptr_t pipe) {
  close(int(pipe));
}

TStandardStreams OwnStandardStreams() {
  MakeNonBlocking(0);
  MakeNonBlocking(1);
  return {0, 1, 2};
}

std::intptr_t OpenForAppending(const std::string& path, std::string& error) {
  // Opened without waiting: a FIFO in its place would hold the open until someone read it.
  const int fd =
      open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return -1;
  }
  struct stat st {};
  // Only a file of this user's own: another's, made for anyone to write, would get the session.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    error = path + (S_ISREG(st.st_mode) ? " is another user's file" : " is not a regular file");
    close(fd);
    return -1;
  }
  fcntl(fd, F_SETFL, O_WRONLY | O_APPEND);
  return fd;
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

struct TThread::TState {
  std::thread Thread;
};

TThread::TThread(std::function<void()> body) : FState(new TState{std::thread(std::move(body))}) {}

TThread::~TThread() {
  Join();
}

void TThread::Join() {
  if (FState->Thread.joinable()) FState->Thread.join();
}

void TThread::CancelBlockedIo() {}

struct TMonitor::TState {
  std::mutex Mutex;
  std::condition_variable Changed;
};

TMonitor::TMonitor() : FState(new TState) {}

TMonitor::~TMonitor() = default;

void TMonitor::Lock() {
  FState->Mutex.lock();
}

void TMonitor::Unlock() {
  FState->Mutex.unlock();
}

void TMonitor::Wait(std::optional<std::chrono::steady_clock::time_point> deadline) {
  std::unique_lock lock(FState->Mutex, std::adopt_lock);
  if (deadline) {
    FState->Changed.wait_until(lock, *deadline);
  } else {
    FState->Changed.wait(lock);
  }
  lock.release();
}

void TMonitor::NotifyAll() {
  FState->Changed.notify_all();
}

std::string AbsolutePath(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char folder[PATH_MAX];
  if (getcwd(folder, sizeof folder) == nullptr) return path;
  return std::string(folder) + "/" + path;
}

std::string ResolvedPath(const std::string& path, std::string& error) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) {
    error = std::strerror(errno);
    return {};
  }
  return resolved;
}

bool PathExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::string WhyNotRunnable(const std::string& path, bool forEveryone) {
  const std::string who = forEveryone ? "other users" : "you";
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return path + " does not exist";
  if (!S_ISREG(st.st_mode)) return path + " is not a file";
  if (!Granted(st, S_IXUSR, forEveryone)) {
    return path + " is not executable by " + who + " (chmod " + (forEveryone ? "a+x" : "+x") +
           " it)";
  }
  for (std::string folder = ParentFolder(path, TSystem::Posix);;
       folder = ParentFolder(folder, TSystem::Posix)) {
    if (stat(folder.c_str(), &st) != 0 || !Granted(st, S_IXUSR, forEveryone)) {
      return "the folder " + folder + " above the host cannot be entered by " + who + " (chmod " +
             (forEveryone ? "a+x" : "u+x") + " " + folder + ")";
    }
    if (folder == "/" || folder == ".") break;
  }
  return {};
}

namespace {

// The folders above path, as written, that other users cannot enter: empty if none.
std::string WhyFoldersNotEnterable(const std::string& path) {
  struct stat st;
  for (std::string folder = ParentFolder(path, TSystem::Posix);;
       folder = ParentFolder(folder, TSystem::Posix)) {
    if (stat(folder.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) {
      return "the folder " + folder + " cannot be entered by other users, whose browsers read " +
             "the manifest there (chmod a+x " + folder + ")";
    }
    if (folder == "/" || folder == ".") break;
  }
  return {};
}

}  // namespace

std::string WhyNotReadableByAll(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return path + " does not exist";
  if ((st.st_mode & S_IROTH) == 0) {
    return path + " cannot be read by other users, whose browsers read it (chmod a+r " + path + ")";
  }
  if (std::string why = WhyFoldersNotEnterable(path); !why.empty()) return why;
  // And where its links lead: a folder that is a link into one others cannot enter.
  char real[PATH_MAX];
  if (realpath(path.c_str(), real) == nullptr) return path + " cannot be resolved";
  return WhyFoldersNotEnterable(real);
}

// The rule that installing for every user applies.
std::string WhyNotSafeForEveryone(const std::string& path) {
  return WhyNotRootsAlone(path);
}
