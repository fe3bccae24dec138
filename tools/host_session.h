#pragma once

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "child_process.h"
#include "host_manifest.h"

// Browsers refuse larger messages from a host, and send none larger to one.
constexpr std::uint32_t KMaxReply = 1024 * 1024;
constexpr std::size_t KMaxMessage = std::size_t(64) << 20;
// The most of a host's stray output that is kept to be shown: a host may write text forever.
constexpr std::size_t KMaxStrayKept = 4096;
// The most of its replies that is kept to be looked at (more than the 22 replies a conformance
// check looks at, each as large as a browser takes), and of the first bytes of its output.
constexpr std::size_t KMaxRepliesKept = std::size_t(32) << 20;
constexpr std::size_t KMaxHeadKept = 64;

// Bytes for a one-line report: printable ASCII as it is, the rest as \xHH, CR LF as \r\n; at
// most limit bytes of them, then "...".
std::string Shown(const std::string& bytes, std::size_t limit = std::string::npos);

// Whether bytes are printable text (tabs and line ends too): a length field that is, is more
// likely the start of a line of text, such as a log line or a banner, than a length.
bool LooksLikeText(const std::string& bytes);

// Why text is not one JSON value, or empty if it is.
std::string JSONProblem(const std::string& text);

// "1.5 s".
std::string Seconds(int milliseconds);

// How a host is started: as a browser of Family would on this OS, or directly without one.
struct TLaunch {
  std::string Program;
  std::vector<std::string> Arguments;
  std::string Folder;
  std::optional<TBrowserFamily> Family;
  bool NonBlocking = false;  // its ends of the pipes non-blocking (StartChild)
};

// How a session ended.
struct TSessionEnd {
  TChildEnd End;                // the host itself; not Ended if it had to be killed
  bool Killed = false;          // given up on at the time limit: it and all it started ended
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

  // Sends one message as a frame: Closed once the host no longer reads, TimedOut when it took
  // no byte for the time limit.
  TTransfer Send(std::string_view payload);
  // Sends bytes as they are, a frame or a piece of one, within the same limit.
  TTransfer SendBytes(const std::string& bytes);
  // Closes the host's input, as a browser closes the port; Finish then does not again.
  void CloseInput();
  // Stops reading and closes the host's output, as a browser that has gone.
  void DropOutput();
  // Waits until count frames have come, the output has ended or shown stray bytes, or the host
  // has been silent for the time limit. Whether the frames came.
  bool WaitForReplies(int count);
  // Closes the host's input and waits, each time within the limit, for it to exit and for its
  // output to end; what is still running then is ended.
  TSessionEnd Finish();

  int Frames() const;
  std::string FirstReply() const;
  std::string StrayBytes() const;  // what was not a frame, at most KMaxStrayKept bytes
  bool OutputEnded() const;
  // The payloads of the frames so far, as many as fit in KMaxRepliesKept bytes (one over
  // KMaxReply as empty).
  std::vector<std::string> Replies() const;
  // The payload of the last frame so far, kept or not (empty if over KMaxReply, or none came).
  std::string LastReply() const;
  std::uint32_t LargestFrame() const;  // the largest length of a whole frame so far
  std::string Head() const;            // the first KMaxHeadKept bytes of the output

 private:
  struct TState;
  explicit THostSession(std::unique_ptr<TState> state);
  std::unique_ptr<TState> FState;
};
