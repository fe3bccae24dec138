#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The host under test, started through pipes the way a browser starts it.

enum class TStdoutMode {
  Pipe,        // read by the test
  Closed,      // no standard output at all
  ReaderGone,  // a pipe whose read end is closed before the host starts
  DevFull,     // every write fails with "no space"
};

// How long a test waits for the host before it gives up on it. It only matters when the host
// hangs, so it leaves room for a host under valgrind or Wine on a small, busy machine (two
// shared cores), where one start alone can take seconds.
inline constexpr std::chrono::seconds KHostTimeout{120};

struct THostOptions {
  std::vector<std::string> Command;  // what to start instead of HostCommand()
  std::vector<std::string> Arguments;
  // Set in the host's environment, over the tests' own with its locale variables replaced by
  // LANG=C.UTF-8.
  std::vector<std::pair<std::string, std::string>> Environment;
  TStdoutMode Stdout = TStdoutMode::Pipe;
  std::uint64_t AddressSpaceLimit = 0;          // bytes; 0 for none
  std::chrono::milliseconds PieceDelay{0};      // pause between pieces of input
  std::chrono::seconds Timeout = KHostTimeout;  // the host is killed after this
  bool InheritIgnoredSigpipe = false;  // start the host with SIGPIPE ignored, as some shells do
  // Hand the host its standard input or output in non-blocking mode (O_NONBLOCK).
  bool NonBlockingStdin = false;
  bool NonBlockingStdout = false;
  // Standard input a pseudo-terminal, as when a person starts the host, rather than a pipe.
  bool TerminalStdin = false;
};

struct THostResult {
  std::string Stdout;
  std::string Stderr;
  int ExitStatus = -1;  // -1 when the host ended by a signal
  int Signal = 0;
  bool TimedOut = false;
};

// The command that starts the host: ECHO_HOST from the environment (words separated by
// spaces, e.g. "wine build/win32/echo-host.exe"), else the host built beside the tests.
std::vector<std::string> HostCommand();

// Whether the host's executable (the command's last word) is a 32-bit ELF or PE file.
bool HostIs32Bit();

// Whether the host command starts with tool ("wine", "valgrind") rather than the host itself.
bool HostRunsUnder(std::string_view tool);

// Starts the host, writes the pieces of input in order, closes its input and collects
// everything it writes until it exits.
THostResult RunHost(const std::vector<std::string>& pieces, const THostOptions& options = {});
inline THostResult RunHost(const std::string& input, const THostOptions& options = {}) {
  return RunHost(std::vector<std::string>{input}, options);
}

// A running host whose input stays open between writes.
class THostProcess {
 public:
  explicit THostProcess(const THostOptions& options = {});
  ~THostProcess();
  THostProcess(const THostProcess&) = delete;
  THostProcess& operator=(const THostProcess&) = delete;

  void Write(std::string_view bytes);
  // Exactly count bytes of standard output; fewer if the host ends or the timeout passes.
  std::string Read(std::size_t count, std::chrono::milliseconds timeout);
  void CloseInput();
  // Closes the input and collects the rest of the output and the exit status.
  THostResult Finish(std::chrono::seconds timeout = KHostTimeout);
  // Collects the output until the host has exited (killing it after timeout).
  THostResult Collect(std::chrono::seconds timeout);
  // Sends the host a signal.
  void Signal(int number);
  // The host's resident memory in bytes, from /proc; 0 if it cannot be read.
  std::uint64_t ResidentBytes() const;

 private:
  int FPid = -1;
  int FInput = -1;
  int FOutput = -1;
  int FError = -1;
  std::string FStderr;
};

// A 4-byte little-endian length field on its own.
std::string LengthField(std::uint32_t length);
