#include "host_session.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <ostream>
#include <sstream>

#include "frame_length.h"
#include "json_reader.h"
#include "loader.h"
#include "pipe.h"
#include "safe_file.h"
#include "session_record.h"
#include "subprocess.h"
#include "thread.h"

namespace {

using TClock = std::chrono::steady_clock;

// How long the reader waits before it looks whether it has been told to stop, and how often
// the CPU time of a host that is waited for is looked at.
constexpr auto KReaderSlice = std::chrono::milliseconds(100);
constexpr int KWatchSliceMs = 100;
constexpr std::size_t KChunk = 65536;
// How long a host's standard error may stay open after it has ended (what it started may hold it).
constexpr auto KErrorsDrain = std::chrono::milliseconds(500);

}  // namespace

std::string Seconds(int milliseconds) {
  std::ostringstream out;
  out << milliseconds / 1000.0 << " s";
  return out.str();
}

// What the host has written so far, shared between the threads that read its output and its
// standard error and the one that sends messages and waits.
struct THostSession::TState : TFrameSink {
  TChild Child;
  int TimeoutMs = -1;
  std::ostream* Out = nullptr;
  std::ostream* Reports = nullptr;
  std::optional<TThread> Reader;
  std::optional<TThread> ErrorsReader;
  bool Finished = false;
  bool InputClosed = false;
  bool OutputDropped = false;
  TClock::time_point Started = TClock::now();
  TFrameReader Framing{KMaxReply, true, *this};

  mutable TMonitor Monitor;
  TRecord Kept;
  std::size_t RepliesKept = 0;
  int FrameCount = 0;
  int Sent = 0;  // messages
  int Faults = 0;
  bool Ended = false;
  bool Broken = false;
  bool OverLimit = false;  // a frame longer than browsers take began
  bool EndAtLimit = false;
  // This program ended the host: a frame its end cuts short is not the host's fault.
  std::atomic<bool> KilledHere{false};
  bool ErrorsEnded = false;
  TClock::time_point Last = TClock::now();
  TClock::time_point LastFrame = TClock::now();
  std::atomic<bool> Stop{false};
  std::atomic<bool> StopErrors{false};

  // An event now, under the lock.
  void Add(TEvent event) {
    event.At = std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - Started);
    if (event.Kind != TEventKind::Sent) event.Messages = Sent;
    if (Kept.Events.size() < KMaxEventsKept) Kept.Events.push_back(std::move(event));
  }
  void Touch() {
    TLocked lock(Monitor);
    Last = TClock::now();
    Monitor.NotifyAll();
  }
  void Frame(std::uint32_t length, std::string_view payload, bool kept) override;
  void NotAFrame(TFrameFault fault, std::string_view bytes, std::uint32_t length,
                 std::uint32_t left) override;
  void End() {
    TLocked lock(Monitor);
    Ended = true;
    Add(TEvent(TEventKind::OutputEnded));
    Monitor.NotifyAll();
  }
  // The limit from the last sign of life; none without one.
  TDeadline Deadline() const {
    if (TimeoutMs < 0) return std::nullopt;
    TLocked lock(Monitor);
    return Last + std::chrono::milliseconds(TimeoutMs);
  }
  void Report(const std::string& line) {
    if (Reports) *Reports << "nm-client: " << line << "\n" << std::flush;
  }
  void ReadAll();
  void ReadErrors();
  TChildEnd WaitWatching(TSessionEnd& end);
  void AwaitErrors();
};

void THostSession::TState::Frame(std::uint32_t length, std::string_view payload, bool kept) {
  if (kept && !IsJSONDocument(payload)) {
    NotAFrame(TFrameFault::NotJSON, payload, length, 0);
    return;
  }
  if (Out && kept) *Out << payload << std::endl;
  TLocked lock(Monitor);
  ++FrameCount;
  TEvent event(TEventKind::Frame);
  event.Length = length;
  event.Kept = kept && RepliesKept + payload.size() <= KMaxRepliesKept;
  if (event.Kept) {
    RepliesKept += payload.size();
    event.Bytes = payload;
  }
  Add(std::move(event));
  Last = LastFrame = TClock::now();
  Monitor.NotifyAll();
}

void THostSession::TState::NotAFrame(TFrameFault fault, std::string_view bytes,
                                     std::uint32_t length, std::uint32_t left) {
  std::string what = FaultText(fault, "the host", length, left);
  if (fault == TFrameFault::NotJSON) what += " (" + JSONProblem(std::string(bytes)) + ")";
  // A browser gives up at the first; a host may go on writing text for ever.
  constexpr int KFaultsKept = 16;
  // What of the frame came, past its length field; a length alone says all.
  const std::string_view shown = fault == TFrameFault::EndInPayload ? bytes.substr(4) : bytes;
  if (Faults < KFaultsKept) {
    Report(what + (fault == TFrameFault::OverLimit
                       ? ""
                       : ": \"" + Shown(std::string(shown), 4096) + "\""));
  }
  TLocked lock(Monitor);
  if (Faults++ >= KFaultsKept) return;
  if (fault != TFrameFault::OverLimit) Broken = true;
  if (fault == TFrameFault::OverLimit && EndAtLimit) OverLimit = true;
  TEvent event(TEventKind::NotAFrame);
  event.Fault = fault;
  event.Length = length;
  event.Left = left;
  event.Bytes = bytes.substr(0, 4096);
  Add(std::move(event));
  Last = TClock::now();
  Monitor.NotifyAll();
}

void THostSession::TState::ReadAll() {
  std::string buffer(KChunk, '\0');
  while (!Stop) {
    const TReadSome got =
        ReadSome(Child.Output, buffer.data(), buffer.size(), TClock::now() + KReaderSlice);
    if (got.Status == TTransfer::Closed) break;
    if (got.Status != TTransfer::Done) continue;
    Touch();
    Framing.Feed(buffer.data(), got.Count);
    if (Framing.Broken()) {
      TLocked lock(Monitor);
      Broken = true;
      Monitor.NotifyAll();
    }
  }
  // Stopped: the output did not end, it was left.
  if (Stop) return;
  if (!KilledHere) Framing.End();
  End();
}

void THostSession::TState::ReadErrors() {
  std::string buffer(4096, '\0');
  while (!StopErrors) {
    const TReadSome got =
        ReadSome(Child.Errors, buffer.data(), buffer.size(), TClock::now() + KReaderSlice);
    if (got.Status == TTransfer::Closed) break;
    if (got.Status != TTransfer::Done) continue;
    TLocked lock(Monitor);
    std::string& errors = Kept.Errors;
    errors.append(buffer.data(), got.Count);
    if (errors.size() > KMaxErrorsKept) errors.erase(0, errors.size() - KMaxErrorsKept);
  }
  TLocked lock(Monitor);
  ErrorsEnded = true;
  Monitor.NotifyAll();
}

// Gives the host's standard error a moment to end after the host has, then stops reading it.
void THostSession::TState::AwaitErrors() {
  if (!ErrorsReader) return;
  {
    TLocked lock(Monitor);
    const auto deadline = TClock::now() + KErrorsDrain;
    while (!ErrorsEnded && TClock::now() < deadline) Monitor.Wait(deadline);
  }
  StopErrors = true;
  ErrorsReader->Join();
  ClosePipe(Child.Errors);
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
    {
      // A frame over the limit begun meanwhile: a browser would end the host now.
      TLocked lock(Monitor);
      if (OverLimit) {
        end.EndedAtLimit = true;
        return ended;
      }
    }
    // Still running, so not yet released: its CPU time can be looked at.
    const std::optional<std::chrono::milliseconds> now = ChildCpuTime(Child);
    if (before && now) {
      end.Cpu = *now - *before;
      end.Watched = std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start);
    }
  }
}

std::string WhyRootMustNotStart(const TLaunch& launch) {
  if (!RunningAsRoot()) return {};
  std::string why;
  // The interpreter a script names runs as root too.
  for (const std::string& program : ProgramsRun(launch.Program)) {
    if (why.empty()) why = WhyOthersCanChange(program);
    // And the libraries it loads from other than the system's folders.
    if (why.empty()) why = WhyOthersCanChangeWhatItLoads(program, launch.Folder, true, false);
  }
  if (why.empty() && !launch.Manifest.empty()) why = WhyOthersCanChange(launch.Manifest);
  if (why.empty()) return {};
  return "as root, nm-client starts no program that another user could change: " + why +
         "; run it as that user";
}

THostSession::THostSession(std::unique_ptr<TState> state) : FState(std::move(state)) {}

std::unique_ptr<THostSession> THostSession::Start(const TLaunch& launch, int timeoutMs,
                                                  std::ostream* out, std::ostream* reports,
                                                  std::string& error) {
  if (error = WhyRootMustNotStart(launch); !error.empty()) return nullptr;
  TChildOptions options;
  options.PipeErrors = launch.KeepErrors;
  // A host this program started ends with it, whatever ends it, SIGKILL included.
  options.EndWithParent = true;
  options.ExeDirectly = launch.ExeDirectly;
  const std::optional<TChild> child = StartChild(
      launch.Program, launch.Arguments, launch.Folder,
      launch.Family == TBrowserFamily::Chromium ? TStartWay::ThroughInterpreter : TStartWay::Direct,
      launch.NonBlocking, DeadlineAfter(timeoutMs), error, options);
  if (!child) return nullptr;
  auto state = std::make_unique<TState>();
  state->Child = *child;
  state->TimeoutMs = timeoutMs;
  state->EndAtLimit = launch.EndAtLimit;
  state->Out = out;
  state->Reports = reports;
  TState* reading = state.get();
  state->Reader.emplace([reading] { reading->ReadAll(); });
  if (launch.KeepErrors) state->ErrorsReader.emplace([reading] { reading->ReadErrors(); });
  return std::unique_ptr<THostSession>(new THostSession(std::move(state)));
}

THostSession::~THostSession() {
  if (!FState->Finished) Finish();
}

TTransfer THostSession::Send(std::string_view payload, const std::string& label) {
  return SendBytes(Frame(payload), label);
}

TTransfer THostSession::SendBytes(const std::string& bytes, const std::string& label) {
  if (FState->InputClosed) return TTransfer::Closed;
  if (!label.empty()) {
    TLocked lock(FState->Monitor);
    TEvent event(TEventKind::Sent);
    event.Messages = FState->Sent++;
    event.Length = std::uint32_t(std::min<std::size_t>(bytes.size(), UINT32_MAX));
    event.Bytes = label;
    FState->Add(std::move(event));
  }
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
  {
    TLocked lock(FState->Monitor);
    FState->Add(TEvent(TEventKind::InputClosed));
  }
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
    // A browser gives up at a frame over its limit: what the host does after is not waited for.
    if (s.Ended || s.Broken || s.OverLimit) return false;
    if (s.TimeoutMs < 0) {
      s.Monitor.Wait(std::nullopt);
      continue;
    }
    const auto deadline = s.Last + std::chrono::milliseconds(s.TimeoutMs);
    if (TClock::now() >= deadline) return false;
    s.Monitor.Wait(deadline);
  }
}

void THostSession::WaitQuiet(int quietMs) {
  TState& s = *FState;
  const auto called = TClock::now();
  TLocked lock(s.Monitor);
  for (;;) {
    if (s.Ended || s.Broken) return;
    const auto quiet = std::max(called, s.LastFrame) + std::chrono::milliseconds(quietMs);
    TClock::time_point deadline = quiet;
    // (A host that never falls quiet is waited for no longer than the limit.)
    if (s.TimeoutMs >= 0) {
      deadline = std::min(deadline, called + std::chrono::milliseconds(s.TimeoutMs));
    }
    if (TClock::now() >= deadline) return;
    s.Monitor.Wait(deadline);
  }
}

TSessionEnd THostSession::Finish() {
  TState& s = *FState;
  s.Finished = true;
  CloseInput();
  TSessionEnd end;
  end.EndedAtLimit = OverLimit();
  if (!end.EndedAtLimit) end.End = s.WaitWatching(end);
  if (end.End.Ended && !s.OutputDropped) {
    // What it started may hold its output open: wait for the end of it, within the limit too.
    TLocked lock(s.Monitor);
    const TDeadline deadline = DeadlineAfter(s.TimeoutMs);
    while (!s.Ended && (!deadline || TClock::now() < *deadline)) s.Monitor.Wait(deadline);
    end.OutputHeldOpen = !s.Ended;
  }
  if (!end.End.Ended) {
    end.Killed = !end.EndedAtLimit;
    s.KilledHere = true;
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
  s.AwaitErrors();
  return end;
}

void THostSession::EndHostWithThis() {
  EndChildWithThis(FState->Child);
}

int THostSession::Frames() const {
  TLocked lock(FState->Monitor);
  return FState->FrameCount;
}

bool THostSession::OutputEnded() const {
  TLocked lock(FState->Monitor);
  return FState->Ended;
}

bool THostSession::OutputBroken() const {
  TLocked lock(FState->Monitor);
  return FState->Broken;
}

bool THostSession::OverLimit() const {
  TLocked lock(FState->Monitor);
  return FState->OverLimit;
}

TRecord THostSession::Record() const {
  TLocked lock(FState->Monitor);
  return FState->Kept;
}

std::vector<std::string> THostSession::FramesFrom(int first) const {
  TLocked lock(FState->Monitor);
  std::vector<std::string> frames;
  int n = 0;
  for (const TEvent& event : FState->Kept.Events) {
    if (event.Kind != TEventKind::Frame) continue;
    if (n++ >= first) frames.push_back(event.Bytes);
  }
  return frames;
}

bool THostSession::WaitForEnd(int milliseconds) {
  TState& s = *FState;
  const auto deadline = TClock::now() + std::chrono::milliseconds(milliseconds);
  TLocked lock(s.Monitor);
  while (!s.Ended && TClock::now() < deadline) s.Monitor.Wait(deadline);
  return s.Ended;
}
