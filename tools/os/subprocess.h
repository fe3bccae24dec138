#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "deadline.h"

// A child process with pipes for its standard input and output, waited for with time limits and
// ended with all it started. One implementation per OS (subprocess_posix.cpp,
// subprocess_win32.cpp).

// A running host. The numbers are the OS's own: a process ID and file descriptors on Linux and
// macOS, handles on Windows.
struct TChild {
  std::intptr_t Process = -1;
  std::intptr_t Input = -1;   // written by us, the child's standard input
  std::intptr_t Output = -1;  // read by us, the child's standard output
  std::intptr_t Group = -1;   // the process group (POSIX) or job (Windows) of all it starts
  std::intptr_t Errors = -1;  // read by us, the child's standard error, when asked for
};

// How StartChild starts a child beyond what a browser does, for the recorder that stands in
// for the host.
struct TChildOptions {
  bool PipeErrors = false;     // a pipe for its standard error too (TChild::Errors)
  bool EndWithParent = false;  // ended when nm-client ends, even by SIGKILL (Linux)
  // Windows, Chromium: an .exe started directly on the pipes, not through the command
  // interpreter, as under the policy NativeHostsExecutablesLaunchDirectly.
  bool ExeDirectly = false;
};

// How StartChild runs the program, as the caller decides for the parent it stands in for.
enum class TStartWay {
  // POSIX: exec; Windows: each argument quoted as Firefox quotes it, a .bat or .cmd run by the
  // command interpreter (COMSPEC /s/c), the pipes as standard input and output.
  Direct,
  // POSIX: exec, and a script without "#!" run by /bin/sh (execvp's way); Windows: quoted as
  // Chromium quotes, through the command interpreter (COMSPEC /d /s /c), which opens the pipes,
  // or an .exe directly under TChildOptions::ExeDirectly.
  ThroughInterpreter,
};

// Starts program (an absolute path) with arguments (not counting argv[0], which is program)
// in folder, with pipes for its standard input and output; standard error is shared. The child
// and all it starts are one group that KillChild ends. With nonBlocking, the child's ends of the
// pipes do not block (O_NONBLOCK; Windows: PIPE_NOWAIT, not through the command interpreter), as
// a parent other than a browser may make them. Empty, with why in error, if it cannot be started,
// or (Windows) if it has not opened its pipes by deadline.
std::optional<TChild> StartChild(const std::string& program,
                                 const std::vector<std::string>& arguments,
                                 const std::string& folder, TStartWay way, bool nonBlocking,
                                 TDeadline deadline, std::string& error,
                                 const TChildOptions& options = {});

// From now on, a request to end nm-client (SIGTERM, SIGINT, SIGHUP) is passed on to the child
// instead (not to what it started, as a browser signals a host), so that it ends as it would
// have without nm-client between. (Windows: nothing; the child's job ends with nm-client.)
void PassTerminationTo(const TChild& child);

// From now on, a request to end nm-client (SIGTERM, SIGINT, SIGHUP) is passed on to the child,
// and then ends nm-client as it would have: a host talked to is not left running behind it.
// (Windows: nothing; the child's job ends with nm-client.)
void EndChildWithThis(const TChild& child);

struct TChildEnd {
  bool Ended = false;   // false: still running when the wait gave up
  int ExitStatus = -1;  // when it exited
  int Signal = 0;       // when a signal ended it
};

// Waits for the child to end, at most milliseconds (negative: as long as it takes). Once it has
// ended, here or by KillChild, what the OS kept for it is released.
TChildEnd WaitForChild(const TChild& child, int milliseconds);

// Ends the child and whatever it started (its group), and waits for the child.
void KillChild(const TChild& child);

// Once the child has ended: ends what it started and left running, and says whether there was
// any; none where the OS cannot say (Windows: its job ended all that with the child's release).
std::optional<bool> EndGroup(const TChild& child);

// The user and system CPU time the child has used so far (Windows: with all of its job), while it
// runs or after it has ended, until WaitForChild or KillChild releases it; none where the OS does
// not say.
std::optional<std::chrono::milliseconds> ChildCpuTime(const TChild& child);

// Whether ChildCpuTime's figures are real here: a busy child shows its time. (Wine's job and
// process accounting say 0 ms whatever a process does.) Measured once, by a child that spins.
bool CpuTimeIsMeasured();

// The ID by which the OS and its tools know child's process.
std::uint64_t ProcessId(const TChild& child);

// The name of a signal, as in "Killed".
std::string SignalName(int signal);
