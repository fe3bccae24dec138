#pragma once

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame_reader.h"
#include "host_manifest.h"
#include "json_problem.h"
#include "pipe.h"
#include "session_record.h"
#include "shown.h"
#include "subprocess.h"

// The most of its replies' payloads that is kept to be looked at (more than the checks of a
// host look at, each as large as a browser takes), and the most events recorded.
constexpr std::size_t KMaxRepliesKept = std::size_t(32) << 20;
constexpr std::size_t KMaxEventsKept = 100000;

// "1.5 s".
std::string Seconds(int milliseconds);

// How a host is started: as a browser of Family would on this OS, or directly without one.
struct TLaunch {
  std::string Program;
  std::vector<std::string> Arguments;
  std::string Folder;
  std::optional<TBrowserFamily> Family;
  bool NonBlocking = false;  // its ends of the pipes non-blocking (StartChild)
  bool KeepErrors = false;   // its standard error piped and its end kept in the record
  bool ExeDirectly = false;  // TChildOptions::ExeDirectly
  std::string Manifest;      // the manifest that names it, if it was found through one
  // A frame over the browsers' limit ends the session there, as a browser ends the host; else
  // the frame is passed over and the session goes on (the conformance run names each).
  bool EndAtLimit = false;
};

// Why this process, as root, must not start launch's program: a user other than root could
// change it, its manifest, or a folder above either (they would run what they like as root);
// empty where it may, and always when not root.
std::string WhyRootMustNotStart(const TLaunch& launch);

// How a session ended.
struct TSessionEnd {
  TChildEnd End;        // the host itself; not Ended if it had to be killed
  bool Killed = false;  // given up on at the time limit: it and all it started ended
  // Ended at once, as a browser ends a host once a frame over its limit begins: it and all it
  // started, with no wait for its exit (End not Ended).
  bool EndedAtLimit = false;
  bool OutputHeldOpen = false;  // it exited, but what it started kept its output open
  // It exited, and what it started was still running (then ended); none where the OS cannot say.
  std::optional<bool> LeftRunning = false;
  // The CPU time it used while it was waited for after its input closed, over Watched of that
  // wait (up to the last look before it ended); none where the OS does not say.
  std::optional<std::chrono::milliseconds> Cpu;
  std::chrono::milliseconds Watched{0};
  bool Ended() const { return End.Ended; }
};

// One host and its output, read on a thread of its own. Every wait is bounded by the time limit
// given at the start (negative: none), counted from the last sign of life of the host, and what
// is kept of its output is bounded too.
class THostSession {
 public:
  // Starts the host; replies go to out and reports of its output to reports as they come (either
  // may be null). Empty, with why in error, if it cannot be started.
  static std::unique_ptr<THostSession> Start(const TLaunch& launch, int timeoutMs,
                                             std::ostream* out, std::ostream* reports,
                                             std::string& error);
  ~THostSession();
  THostSession(const THostSession&) = delete;
  THostSession& operator=(const THostSession&) = delete;

  // Sends one message as a frame, labelled for the record ("the probe"): Closed once the host
  // no longer reads, TimedOut when it took no byte for the time limit.
  TTransfer Send(std::string_view payload, const std::string& label = "a message");
  // Sends bytes as they are, within the same limit; a label makes them a new message in the
  // record, none a further piece of the last one.
  TTransfer SendBytes(const std::string& bytes, const std::string& label = {});
  // Closes the host's input, as a browser closes the port; Finish then does not again.
  void CloseInput();
  // Stops reading and closes the host's output, as a browser that has gone.
  void DropOutput();
  // Waits until count frames have come in all, the output has ended or broken (is not frames),
  // a frame over the browsers' limit has begun (EndAtLimit), or the host has been silent for the
  // time limit. Whether the frames came.
  bool WaitForReplies(int count);
  // Waits until no frame has come for quietMs, within the limit, or the output has ended or
  // broken.
  void WaitQuiet(int quietMs);
  // Closes the host's input and waits, each time within the limit, for it to exit and for its
  // output to end; what is still running then is ended.
  TSessionEnd Finish();

  int Frames() const;
  bool OutputEnded() const;
  bool OutputBroken() const;  // something that is not a frame came, or is coming
  bool OverLimit() const;     // a frame over the browsers' limit has begun
  TRecord Record() const;
  // The payloads of the frames from number first on (those kept; others empty).
  std::vector<std::string> FramesFrom(int first) const;
  // Waits until the output has ended, at most milliseconds; whether it has.
  bool WaitForEnd(int milliseconds);
  // From now on, a request to end this program is passed on to the host first.
  void EndHostWithThis();

 private:
  struct TState;
  explicit THostSession(std::unique_ptr<TState> state);
  std::unique_ptr<TState> FState;
};
