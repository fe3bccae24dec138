#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host_manifest.h"

// What nm-client needs from the OS: its arguments, a host process with pipes for its standard
// input and output started as a browser starts it there, waits with time limits, a thread and
// a lock, the file checks a browser makes, and where browsers look for a host's manifest. One
// implementation per OS (child_process_posix.cpp, child_process_win32.cpp).

// The program itself (nm_client.cpp), called by the entry point of the OS's file with the
// command-line arguments in UTF-8, without the program's name, once standard input and output
// carry bytes as they are and a write to a pipe whose reader has gone fails instead of ending
// this process. invokedAs: the command as the user typed it, for advice that runs as printed
// ("nm-client" where it was found on PATH, else its path).
int RunNmClient(const std::vector<std::string>& arguments,
                const std::string& invokedAs = "nm-client");

// The OS whose browsers' rules apply (host_manifest.h).
TSystem ThisSystem();

// A running host. The numbers are the OS's own: a process ID and file descriptors on Linux and
// macOS, handles on Windows.
// When a wait gives up; none: no limit.
using TDeadline = std::optional<std::chrono::steady_clock::time_point>;

// The deadline milliseconds from now; none for a negative count.
inline TDeadline DeadlineAfter(int milliseconds) {
  if (milliseconds < 0) return std::nullopt;
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
}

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

// Starts program (an absolute path) with arguments (not counting argv[0], which is program)
// in folder, with pipes for its standard input and output; standard error is shared. As a
// browser of family starts a host on this OS when one is given (Windows: Chromium through the
// command interpreter), else directly. The child and all it starts are one group that KillChild
// ends. With nonBlocking, the child's ends of the pipes do not block (O_NONBLOCK; Windows:
// PIPE_NOWAIT, not through the command interpreter), as a parent other than a browser may make
// them. Empty, with why in error, if it cannot be started, or (Windows) if it has not opened its
// pipes by deadline.
std::optional<TChild> StartChild(const std::string& program,
                                 const std::vector<std::string>& arguments,
                                 const std::string& folder, std::optional<TBrowserFamily> family,
                                 bool nonBlocking, TDeadline deadline, std::string& error,
                                 const TChildOptions& options = {});

enum class TTransfer { Done, Closed, TimedOut };

// Writes all of bytes: Closed once the reader has gone, TimedOut at deadline with part unwritten;
// how many were written, whatever the outcome, in written if given.
TTransfer WritePipe(std::intptr_t pipe, std::string_view bytes, TDeadline deadline,
                    std::size_t* written = nullptr);

struct TReadSome {
  TTransfer Status = TTransfer::Done;  // Closed: the end of the stream
  std::size_t Count = 0;               // bytes read, when Done (never 0 then)
};

// Up to count bytes, waiting no later than deadline.
TReadSome ReadSome(std::intptr_t pipe, char* buffer, std::size_t count, TDeadline deadline);

void ClosePipe(std::intptr_t pipe);

// nm-client's own standard input, output and error; input and output made to never block (every
// wait on them is then bounded by ReadSome's and WriteAll's deadlines), error left as it is, as
// it may be shared with the browser. (Windows: the handles as given, read and written plainly;
// a read of a pipe still waits no later than its deadline, a write blocks.)
struct TStandardStreams {
  std::intptr_t Input = -1;
  std::intptr_t Output = -1;
  std::intptr_t Errors = -1;
};
TStandardStreams OwnStandardStreams();

// Opens the file at path to append to, creating it (mode 0600) if missing, never through a link
// and only if it is a regular file of this user's (POSIX); -1, with why in error, if it cannot.
std::intptr_t OpenForAppending(const std::string& path, std::string& error);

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

// Runs body on a thread of its own until Join.
class TThread {
 public:
  explicit TThread(std::function<void()> body);
  ~TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;
  void Join();
  // Ends a read or write that the thread is blocked in, which then fails (Windows: the plain
  // standard handles, which have no deadline; elsewhere every wait is bounded, and nothing).
  void CancelBlockedIo();

 private:
  struct TState;
  std::unique_ptr<TState> FState;
};

// A lock and one condition to wait on under it.
class TMonitor {
 public:
  TMonitor();
  ~TMonitor();
  TMonitor(const TMonitor&) = delete;
  TMonitor& operator=(const TMonitor&) = delete;
  void Lock();
  void Unlock();
  // With the lock held: releases it until NotifyAll or the deadline (none: no limit), or
  // spuriously, then holds it again.
  void Wait(std::optional<std::chrono::steady_clock::time_point> deadline);
  void NotifyAll();

 private:
  struct TState;
  std::unique_ptr<TState> FState;
};

// Holds monitor's lock for its scope.
class TLocked {
 public:
  explicit TLocked(TMonitor& monitor) : FMonitor(monitor) { FMonitor.Lock(); }
  ~TLocked() { FMonitor.Unlock(); }
  TLocked(const TLocked&) = delete;
  TLocked& operator=(const TLocked&) = delete;

 private:
  TMonitor& FMonitor;
};

// The path made absolute as written, its links not followed (a relative path from the working
// folder).
std::string AbsolutePath(const std::string& path);

// The path made absolute (on Linux and macOS with every symbolic link and . or .. resolved);
// empty, with why in error, if it does not exist.
std::string ResolvedPath(const std::string& path, std::string& error);

// Why a browser could not start the program at path, or empty: it must be a file (on Linux and
// macOS with execute permission, and every folder above it searchable). For every user
// (forEveryone), by others; else by this process's user, judged by the permission bits (root
// passes every access check, yet the browser it starts a host for need not).
std::string WhyNotRunnable(const std::string& path, bool forEveryone);

// Whether something is at path (links followed), as a browser looks before it starts a host.
bool PathExists(const std::string& path);

// Why a file that every user's browser reads (a system manifest) is not readable by all users,
// or empty: it must be readable by others and every folder above it searchable by others.
std::string WhyNotReadableByAll(const std::string& path);

// Why a host that every user's browser starts could be changed by someone other than root, or
// empty: the file and every folder above it must be root's and writable by no one else (a
// sticky folder protects what root owns in it). Windows: empty (access control lists decide).
std::string WhyNotSafeForEveryone(const std::string& path);

// The most that ReadWholeFile reads: no manifest, profile or wrapper a browser reads comes near.
constexpr std::size_t KMaxFileRead = std::size_t(16) << 20;

// The whole text of the file, if it is a regular file of at most KMaxFileRead bytes; or empty
// with why in error.
std::optional<std::string> ReadWholeFile(const std::string& path, std::string& error);

// Gives the bytes of the file, if it is a regular file, to piece as they are read, a piece at
// a time, whatever its size, until piece returns false; false with why in error where it cannot
// be read.
bool ReadFileInPieces(const std::string& path, std::string& error,
                      const std::function<bool(std::string_view)>& piece);

// One place where a browser looks for a host's manifest.
struct TManifestPlace {
  std::string Scope;  // "user" or "system"
  TBrowserFamily Family = TBrowserFamily::Chromium;
  std::string Where;  // the file (Linux, macOS) or registry key (Windows) looked at
  std::string File;   // the manifest found there, empty if none is
  // Windows: found there but unusable (a value of the wrong type, empty, too long), and why. A
  // browser stops at it all the same.
  std::string Unusable;
};

// Where to look beside the defaults: system folders under Root (a tree being filled for
// another system), a Chromium-family profile started with --user-data-dir, and (Linux, macOS)
// another OS's folders ("linux" or "macos"; empty: this one's).
struct TLookup {
  std::string Root;
  std::string UserDataDir;
  std::string Os;
};

// Every place where browser (as --browser names it) looks for the manifest of host name, in
// its order, in scope ("user", "system", or empty for both). Empty, with why in error, for a
// browser it cannot say.
std::vector<TManifestPlace> ManifestPlaces(const std::string& name, const std::string& browser,
                                           const std::string& scope, const TLookup& lookup,
                                           std::string& error);

// The folder of the administrator's policy files (…/policies, with managed/ and recommended/)
// that browser reads, under lookup's root (Windows: its policy key, such as
// Software\Policies\Google\Chrome, under HKLM and HKCU; macOS: the user's managed preferences
// file, /Library/Managed Preferences/<user>/<domain>.plist); empty where it has none.
std::string PolicyFolder(const std::string& browser, const TLookup& lookup);

// The browsers whose every place --check looks at when none is named, as --browser names them.
std::vector<std::string> CheckedBrowsers();

// Whether browser (as --browser names it) is installed here: its folder or its program is.
bool BrowserPresent(const std::string& browser, const TLookup& lookup);
