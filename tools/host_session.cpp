#include "host_session.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ostream>
#include <sstream>

#include "frame_length.h"
#include "json_reader.h"

namespace {

using TClock = std::chrono::steady_clock;

// How long the reader waits before it looks whether it has been told to stop, and how often
// the CPU time of a host that is waited for is looked at.
constexpr auto KReaderSlice = std::chrono::milliseconds(100);
constexpr int KWatchSliceMs = 100;

class TLocked {
 public:
  explicit TLocked(TMonitor& monitor) : FMonitor(monitor) { FMonitor.Lock(); }
  ~TLocked() { FMonitor.Unlock(); }
  TLocked(const TLocked&) = delete;
  TLocked& operator=(const TLocked&) = delete;

 private:
  TMonitor& FMonitor;
};

}  // namespace

bool LooksLikeText(const std::string& bytes) {
  for (const char byte : bytes) {
    const auto c = static_cast<unsigned char>(byte);
    if ((c < 0x20 || c >= 0x7F) && c != '\t' && c != '\r' && c != '\n') return false;
  }
  return true;
}

std::string Shown(const std::string& bytes, std::size_t limit) {
  std::string out;
  for (const char byte : bytes.substr(0, limit)) {
    const auto c = static_cast<unsigned char>(byte);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += char(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  if (bytes.size() > limit) out += "...";
  return out;
}

std::string JSONProblem(const std::string& text) {
  const TParseResult parsed = ParseJSON(text);
  if (parsed.Status == TParseStatus::Document) return {};
  if (parsed.Status == TParseStatus::Error) {
    return "malformed UTF-8 at byte " + std::to_string(parsed.ErrorPosition);
  }
  return "not one JSON value";
}

std::string Seconds(int milliseconds) {
  std::ostringstream out;
  out << milliseconds / 1000.0 << " s";
  return out.str();
}

// What the host has written so far, shared between the thread that reads it and the one that
// sends messages and waits.
struct THostSession::TState {
  TChild Child;
  int TimeoutMs = -1;
  std::ostream* Out = nullptr;
  std::ostream* Reports = nullptr;
  std::optional<TThread> Reader;
  bool Finished = false;
  bool InputClosed = false;
  bool OutputDropped = false;

  mutable TMonitor Monitor;
  int FrameCount = 0;
  std::string First;
  std::string Stray;
  std::vector<std::string> Replies;
  std::size_t RepliesKept = 0;
  std::string LastReply;
  std::uint32_t Largest = 0;
  std::string Head;
  bool Ended = false;
  TClock::time_point Last = TClock::now();
  std::atomic<bool> Stop{false};

  void Touch() {
    TLocked lock(Monitor);
    Last = TClock::now();
    Monitor.NotifyAll();
  }
  void AddFrame(const std::string& payload, std::uint32_t length) {
    TLocked lock(Monitor);
    if (FrameCount++ == 0) First = payload;
    Largest = std::max(Largest, length);
    if (RepliesKept + payload.size() <= KMaxRepliesKept) {
      RepliesKept += payload.size();
      Replies.push_back(payload);
    }
    LastReply = payload;
    Last = TClock::now();
    Monitor.NotifyAll();
  }
  void AddStray(const std::string& bytes) {
    TLocked lock(Monitor);
    Stray = bytes.substr(0, KMaxStrayKept);
    Monitor.NotifyAll();
  }
  void End() {
    TLocked lock(Monitor);
    Ended = true;
    Monitor.NotifyAll();
  }
  // The limit from the last sign of life; none without one.
  TDeadline Deadline() const {
    if (TimeoutMs < 0) return std::nullopt;
    TLocked lock(Monitor);
    return Last + std::chrono::milliseconds(TimeoutMs);
  }

  void KeepHead(const char* bytes, std::size_t count) {
    TLocked lock(Monitor);
    if (Head.size() < KMaxHeadKept) Head.append(bytes, std::min(count, KMaxHeadKept - Head.size()));
  }

  // Some bytes of the output, in slices so that a stop is seen; 0 at its end or a stop.
  std::size_t Read(char* buffer, std::size_t count) {
    while (!Stop) {
      const TReadSome got = ReadSome(Child.Output, buffer, count, TClock::now() + KReaderSlice);
      if (got.Status == TTransfer::Done) {
        KeepHead(buffer, got.Count);
        Touch();
        return got.Count;
      }
      if (got.Status == TTransfer::Closed) return 0;
    }
    return 0;
  }
  std::string ReadUpTo(std::size_t count) {
    std::string out(count, '\0');
    std::size_t done = 0;
    while (done < count) {
      const std::size_t n = Read(out.data() + done, count - done);
      if (n == 0) break;
      done += n;
    }
    out.resize(done);
    return out;
  }
  // Reads and drops up to count bytes (all that comes: none); how many came.
  std::size_t Skip(std::size_t count, std::string* keep) {
    char buffer[65536];
    std::size_t done = 0;
    while (done < count) {
      const std::size_t n = Read(buffer, std::min(sizeof buffer, count - done));
      if (n == 0) break;
      if (keep && keep->size() < KMaxStrayKept) {
        keep->append(buffer, std::min(n, KMaxStrayKept - keep->size()));
      }
      done += n;
    }
    return done;
  }

  void Report(const std::string& line) {
    if (Reports) *Reports << "nm-client: " << line << "\n" << std::flush;
  }
  // One frame or the report of what is not one; false when the output has ended or is
  // given up on.
  bool ReadOne();
  TChildEnd WaitWatching(TSessionEnd& end);
  void ReadAll() {
    while (ReadOne()) {
    }
    End();
  }
};

bool THostSession::TState::ReadOne() {
  const std::string length = ReadUpTo(4);
  if (length.empty()) return false;
  if (length.size() < 4) {
    AddStray(length);
    Report("the host's output ended inside a length field: \"" + Shown(length) + "\"");
    return false;
  }
  const std::uint32_t n = DecodeFrameLength(reinterpret_cast<const unsigned char*>(length.data()));
  if (n == 0 || (n > KMaxReply && LooksLikeText(length))) {
    // Seen at once, so that nobody waits for a host that may write text forever.
    AddStray(length);
    std::string all = length;
    Skip(std::size_t(-1), &all);
    AddStray(all);
    Report("the host wrote something that is not a frame: \"" + Shown(all, KMaxStrayKept) + "\"");
    return false;
  }
  if (n > KMaxReply) {
    const std::size_t got = Skip(n, nullptr);
    if (got < n) {
      Report("the host's output ended " + std::to_string(n - got) + " bytes short of a " +
             std::to_string(n) + "-byte frame");
      return false;
    }
    Report("a browser refuses replies over 1 MiB: this one is " + std::to_string(n) + " bytes");
    AddFrame({}, n);
    return true;
  }
  const std::string payload = ReadUpTo(n);
  if (payload.size() < n) {
    AddStray(length + payload);
    Report("the host's output ended " + std::to_string(n - payload.size()) + " bytes short of a " +
           std::to_string(n) + "-byte frame: \"" + Shown(payload, KMaxStrayKept) + "\"");
    return false;
  }
  if (const std::string problem = JSONProblem(payload); !problem.empty()) {
    Report("the host sent a frame that is not JSON (" + problem + "): \"" +
           Shown(payload, KMaxStrayKept) + "\"");
  } else if (Out) {
    *Out << payload << std::endl;
  }
  AddFrame(payload, n);
  return true;
}

// Waits for the host to end within the limit, looking at its CPU time in slices while it runs.
TChildEnd THostSession::TState::WaitWatching(TSessionEnd& end) {
  const auto start = TClock::now();
  const std::optional<std::chrono::milliseconds> before = ChildCpuTime(Child);
  for (;;) {
    int slice = KWatchSliceMs;
    if (TimeoutMs >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          start + std::chrono::milliseconds(TimeoutMs) - TClock::now());
      slice = int(std::clamp<long long>(left.count(), 0, KWatchSliceMs));
    }
    const TChildEnd ended = WaitForChild(Child, slice);
    if (ended.Ended || slice < KWatchSliceMs) return ended;
    // Still running, so not yet released: its CPU time can be looked at.
    const std::optional<std::chrono::milliseconds> now = ChildCpuTime(Child);
    if (before && now) {
      end.Cpu = *now - *before;
      end.Watched = std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start);
    }
  }
}

THostSession::THostSession(std::unique_ptr<TState> state) : FState(std::move(state)) {}

std::unique_ptr<THostSession> THostSession::Start(const TLaunch& launch, int timeoutMs,
                                                  std::ostream* out, std::ostream* reports,
                                                  std::string& error) {
  const std::optional<TChild> child =
      StartChild(launch.Program, launch.Arguments, launch.Folder, launch.Family, launch.NonBlocking,
                 DeadlineAfter(timeoutMs), error);
  if (!child) return nullptr;
  auto state = std::make_unique<TState>();
  state->Child = *child;
  state->TimeoutMs = timeoutMs;
  state->Out = out;
  state->Reports = reports;
  TState* reading = state.get();
  state->Reader.emplace([reading] { reading->ReadAll(); });
  return std::unique_ptr<THostSession>(new THostSession(std::move(state)));
}

THostSession::~THostSession() {
  if (!FState->Finished) Finish();
}

TTransfer THostSession::Send(std::string_view payload) {
  return SendBytes(Frame(payload));
}

TTransfer THostSession::SendBytes(const std::string& bytes) {
  if (FState->InputClosed) return TTransfer::Closed;
  FState->Touch();
  std::string_view rest = bytes;
  for (;;) {
    std::size_t written = 0;
    const TTransfer status = WritePipe(FState->Child.Input, rest, FState->Deadline(), &written);
    if (status != TTransfer::TimedOut || written == 0) return status;
    // A slow reader, not one that stopped: the limit counts again from the last byte it took.
    FState->Touch();
    rest.remove_prefix(written);
  }
}

void THostSession::CloseInput() {
  if (FState->InputClosed) return;
  FState->InputClosed = true;
  ClosePipe(FState->Child.Input);
}

void THostSession::DropOutput() {
  TState& s = *FState;
  if (s.OutputDropped) return;
  s.OutputDropped = true;
  s.Stop = true;
  s.Reader->Join();
  ClosePipe(s.Child.Output);
}

bool THostSession::WaitForReplies(int count) {
  FState->Touch();
  TState& s = *FState;
  TLocked lock(s.Monitor);
  for (;;) {
    if (s.FrameCount >= count) return true;
    if (s.Ended || !s.Stray.empty()) return false;
    if (s.TimeoutMs < 0) {
      s.Monitor.Wait(std::nullopt);
      continue;
    }
    const auto deadline = s.Last + std::chrono::milliseconds(s.TimeoutMs);
    if (TClock::now() >= deadline) return false;
    s.Monitor.Wait(deadline);
  }
}

TSessionEnd THostSession::Finish() {
  TState& s = *FState;
  s.Finished = true;
  CloseInput();
  TSessionEnd end;
  end.End = s.WaitWatching(end);
  if (end.End.Ended && !s.OutputDropped) {
    // What it started may hold its output open: wait for the end of it, within the limit too.
    TLocked lock(s.Monitor);
    const TDeadline deadline = DeadlineAfter(s.TimeoutMs);
    while (!s.Ended && (!deadline || TClock::now() < *deadline)) s.Monitor.Wait(deadline);
    end.OutputHeldOpen = !s.Ended;
  }
  if (!end.End.Ended) {
    end.Killed = true;
    KillChild(s.Child);
  } else {
    // What it started and left running, with or without its output.
    end.LeftRunning = EndGroup(s.Child);
  }
  if (!s.OutputDropped) {
    s.Stop = true;
    s.Reader->Join();
    ClosePipe(s.Child.Output);
  }
  return end;
}

int THostSession::Frames() const {
  TLocked lock(FState->Monitor);
  return FState->FrameCount;
}

std::string THostSession::FirstReply() const {
  TLocked lock(FState->Monitor);
  return FState->First;
}

std::string THostSession::StrayBytes() const {
  TLocked lock(FState->Monitor);
  return FState->Stray;
}

bool THostSession::OutputEnded() const {
  TLocked lock(FState->Monitor);
  return FState->Ended;
}

std::vector<std::string> THostSession::Replies() const {
  TLocked lock(FState->Monitor);
  return FState->Replies;
}

std::string THostSession::LastReply() const {
  TLocked lock(FState->Monitor);
  return FState->LastReply;
}

std::uint32_t THostSession::LargestFrame() const {
  TLocked lock(FState->Monitor);
  return FState->Largest;
}

std::string THostSession::Head() const {
  TLocked lock(FState->Monitor);
  return FState->Head;
}
