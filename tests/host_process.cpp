#include "host_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "frame_length.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

bool WriteAllTo(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(std::size_t(n));
  }
  return true;
}

// In the child: fd becomes target, kept open across exec (a pipe may already sit on target when
// the test itself was started without one of the standard handles).
void MoveTo(int fd, int target) {
  if (fd == target) {
    fcntl(fd, F_SETFD, 0);
  } else {
    dup2(fd, target);
  }
}

// The host's environment: the tests' own, with the locale pinned to C.UTF-8 so that numbers
// come out the same whatever locale the tests were started in, then the test's settings.
std::vector<std::string> HostEnvironment(
    const std::vector<std::pair<std::string, std::string>>& settings) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view variable = *entry;
    const std::string_view name = variable.substr(0, variable.find('='));
    if (name == "LANG" || name == "LANGUAGE" || name.rfind("LC_", 0) == 0) continue;
    bool replaced = false;
    for (const auto& setting : settings) replaced = replaced || setting.first == name;
    if (!replaced) environment.emplace_back(variable);
  }
  bool langSet = false;
  for (const auto& [name, value] : settings) {
    environment.push_back(name + "=" + value);
    langSet = langSet || name == "LANG";
  }
  if (!langSet) environment.emplace_back("LANG=C.UTF-8");
  return environment;
}

// The two ends of the host's standard input, the host's first: a pipe, or a pseudo-terminal
// in raw mode, as a person's terminal but passing the frames' bytes unchanged.
void MakeInput(bool terminal, int (&ends)[2]) {
  if (!terminal) {
    Check(pipe2(ends, O_CLOEXEC) == 0, "pipe");
    return;
  }
  int ours = -1, hosts = -1;
  Check(openpty(&ours, &hosts, nullptr, nullptr, nullptr) == 0, "openpty");
  termios mode{};
  Check(tcgetattr(hosts, &mode) == 0, "tcgetattr");
  cfmakeraw(&mode);
  Check(tcsetattr(hosts, TCSANOW, &mode) == 0, "tcsetattr");
  for (const int fd : {ours, hosts}) fcntl(fd, F_SETFD, FD_CLOEXEC);
  ends[0] = hosts;
  ends[1] = ours;
}

}  // namespace

std::vector<std::string> HostCommand() {
  std::vector<std::string> words;
  const char* setting = std::getenv("ECHO_HOST");
  std::istringstream in(setting != nullptr && *setting != '\0' ? setting : ECHO_HOST_DEFAULT);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

bool HostIs32Bit() {
  const std::vector<std::string> command = HostCommand();
  std::ifstream file(command.back(), std::ios::binary);
  unsigned char header[64] = {};
  file.read(reinterpret_cast<char*>(header), sizeof header);
  if (header[0] == 0x7F && header[1] == 'E' && header[2] == 'L' && header[3] == 'F') {
    return header[4] == 1;  // ELFCLASS32
  }
  if (header[0] != 'M' || header[1] != 'Z') return false;
  // The PE header's offset is at 0x3C; its machine field follows the "PE\0\0" signature.
  const std::uint32_t offset = std::uint32_t(header[0x3C]) | std::uint32_t(header[0x3D]) << 8 |
                               std::uint32_t(header[0x3E]) << 16 |
                               std::uint32_t(header[0x3F]) << 24;
  file.seekg(offset + 4);
  unsigned char machine[2] = {};
  file.read(reinterpret_cast<char*>(machine), sizeof machine);
  return machine[0] == 0x4C && machine[1] == 0x01;  // IMAGE_FILE_MACHINE_I386
}

bool HostRunsUnder(std::string_view tool) {
  const std::vector<std::string> command = HostCommand();
  const std::string& first = command.front();
  const std::size_t slash = first.rfind('/');
  return command.size() > 1 && first.substr(slash == std::string::npos ? 0 : slash + 1) == tool;
}

THostProcess::THostProcess(const THostOptions& options) {
  // A host that has ended must show up as a failed write here, not kill the tests.
  signal(SIGPIPE, SIG_IGN);
  int input[2], output[2], error[2];
  MakeInput(options.TerminalStdin, input);
  Check(pipe2(output, O_CLOEXEC) == 0, "pipe");
  Check(pipe2(error, O_CLOEXEC) == 0, "pipe");
  if (options.Stdout == TStdoutMode::ReaderGone) close(output[0]);

  std::vector<std::string> command = options.Command.empty() ? HostCommand() : options.Command;
  for (const auto& argument : options.Arguments) command.push_back(argument);
  std::vector<char*> argv;
  argv.reserve(command.size() + 1);
  for (auto& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment = HostEnvironment(options.Environment);
  std::vector<char*> envp;
  envp.reserve(environment.size() + 1);
  for (auto& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);

  FPid = fork();
  Check(FPid >= 0, "fork");
  if (FPid == 0) {
    // The child: only async-signal-safe calls until exec.
    signal(SIGPIPE, options.InheritIgnoredSigpipe ? SIG_IGN : SIG_DFL);
    MoveTo(input[0], 0);
    MoveTo(error[1], 2);
    switch (options.Stdout) {
      case TStdoutMode::Pipe:
      case TStdoutMode::ReaderGone:
        MoveTo(output[1], 1);
        break;
      case TStdoutMode::Closed:
        close(1);
        break;
      case TStdoutMode::DevFull: {
        MoveTo(open("/dev/full", O_WRONLY), 1);
        break;
      }
    }
    if (options.NonBlockingStdin) fcntl(0, F_SETFL, fcntl(0, F_GETFL) | O_NONBLOCK);
    if (options.NonBlockingStdout) fcntl(1, F_SETFL, fcntl(1, F_GETFL) | O_NONBLOCK);
    if (options.AddressSpaceLimit != 0) {
      const rlimit limit{options.AddressSpaceLimit, options.AddressSpaceLimit};
      setrlimit(RLIMIT_AS, &limit);
    }
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(input[0]);
  close(output[1]);
  close(error[1]);
  FInput = input[1];
  FOutput = options.Stdout == TStdoutMode::ReaderGone ? -1 : output[0];
  FError = error[0];
}

THostProcess::~THostProcess() {
  if (FPid > 0) {
    kill(FPid, SIGKILL);
    waitpid(FPid, nullptr, 0);
  }
  for (int fd : {FInput, FOutput, FError}) {
    if (fd >= 0) close(fd);
  }
}

void THostProcess::Write(std::string_view bytes) {
  if (FInput >= 0) WriteAllTo(FInput, bytes);
}

std::string THostProcess::Read(std::size_t count, std::chrono::milliseconds timeout) {
  std::string out;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (out.size() < count && FOutput >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{FOutput, POLLIN, 0};
    if (poll(&p, 1, int(left.count())) <= 0) continue;
    char buffer[65536];
    const ssize_t n = read(FOutput, buffer, std::min(sizeof buffer, count - out.size()));
    if (n <= 0) break;
    out.append(buffer, std::size_t(n));
  }
  return out;
}

void THostProcess::Signal(int number) {
  if (FPid > 0) kill(FPid, number);
}

std::uint64_t THostProcess::ResidentBytes() const {
  std::ifstream status("/proc/" + std::to_string(FPid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

void THostProcess::CloseInput() {
  if (FInput >= 0) close(FInput);
  FInput = -1;
}

THostResult THostProcess::Finish(std::chrono::seconds timeout) {
  CloseInput();
  return Collect(timeout);
}

namespace {

// Appends what one read of a ready descriptor gives; closes it at its end or on an error.
void ReadSome(int& fd, std::string& into) {
  char buffer[65536];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  if (n > 0) {
    into.append(buffer, std::size_t(n));
  } else if (n == 0 || errno != EINTR) {
    close(fd);
    fd = -1;
  }
}

}  // namespace

THostResult THostProcess::Collect(std::chrono::seconds timeout) {
  THostResult result;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (FOutput >= 0 || FError >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.TimedOut = true;
      kill(FPid, SIGKILL);
      break;
    }
    pollfd fds[2] = {{FOutput, POLLIN, 0}, {FError, POLLIN, 0}};
    if (poll(fds, 2, int(left.count())) <= 0) continue;
    if (FOutput >= 0 && fds[0].revents != 0) ReadSome(FOutput, result.Stdout);
    if (FError >= 0 && fds[1].revents != 0) ReadSome(FError, result.Stderr);
  }
  int status = 0;
  waitpid(FPid, &status, 0);
  FPid = -1;
  if (WIFEXITED(status)) {
    result.ExitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.Signal = WTERMSIG(status);
  }
  return result;
}

THostResult RunHost(const std::vector<std::string>& pieces, const THostOptions& options) {
  THostProcess host(options);
  // The input goes in from a thread of its own, so a host that answers while it reads never
  // waits on a full output pipe.
  std::thread writer([&] {
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      if (i != 0 && options.PieceDelay.count() > 0) std::this_thread::sleep_for(options.PieceDelay);
      host.Write(pieces[i]);
    }
    host.CloseInput();
  });
  THostResult result = host.Collect(options.Timeout);
  writer.join();
  return result;
}

std::string LengthField(std::uint32_t length) {
  const std::array<char, 4> field = EncodeFrameLength(length);
  return {field.data(), field.size()};
}
