#include "recorder.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>

#include "files.h"
#include "frame_watch.h"
#include "host_manifest.h"
#include "pipe.h"
#include "report.h"
#include "session_log.h"
#include "standard_streams.h"
#include "subprocess.h"
#include "tap_wrapper.h"
#include "this_system.h"
#include "thread.h"
#include "watch_worker.h"

namespace {

using TClock = std::chrono::steady_clock;

// How often a relay looks whether it is to stop, and the host whether it has ended; how long a
// host may take to exit once the browser has gone before the recorder ends it (browsers end it
// sooner: Chromium after 2 s, Firefox after 3 s and 6 s, through the recorder, which passes a
// request to end on); how long its output and error may take to end once it has.
constexpr auto KSlice = std::chrono::milliseconds(100);
constexpr int KSliceMs = 100;
// How long the host may take to open its pipes (Windows).
constexpr int KStartWaitMs = 10000;
constexpr auto KExitWait = std::chrono::seconds(10);
constexpr auto KDrainWait = std::chrono::milliseconds(2000);
constexpr std::size_t KChunk = 65536;

// How a relay ended.
enum class TRelayEnd { Stopped, SourceEnded, SinkGone };

// What a relay's end says, for the log: in words, and whose doing it was.
struct TClosing {
  const char* Words = nullptr;
  const char* Side = nullptr;  // "browser" or "host"
};

// One direction of the session: bytes from one end to the other as they come, each piece
// looked at by the watch as it is passed on. Its own thread; done once the source has ended, the
// sink has gone, or it is stopped. Either way it closes its source then, so that whoever writes
// to it next finds it closed, as with no recorder between: a host that writes to a browser that
// has gone, a browser that writes to a host that no longer reads.
struct TRelay {
  std::intptr_t From = -1;
  std::intptr_t To = -1;
  std::unique_ptr<TFrameWatch> Watch;  // none: standard error, logged by lines
  TSessionLog* Log = nullptr;
  std::atomic<bool> Stop{false};
  std::atomic<bool> Done{false};
  TRelayEnd How = TRelayEnd::Stopped;  // under Changed, once Order is set
  bool CloseSink = false;  // the sink is closed when done, as the source's end is passed on
  bool SinkGone = false;   // (standard error) its sink failed; read and logged only
  TClosing SourceEnded;    // what the source's end means (none: standard error)
  TClosing SinkLost;       // what the sink's going means
  TMonitor* Changed = nullptr;
  int* Finished = nullptr;  // how many relays have ended, under Changed
  int Order = 0;            // under Changed: 1 for the first relay to end, 0 until it ends
  std::string Line;         // standard error's line so far

  void Errors(const char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      if (bytes[i] != '\n' && Line.size() < 4096) {
        Line += bytes[i];
        continue;
      }
      Log->Errors(Line);
      Line.clear();
      if (bytes[i] != '\n') Line += bytes[i];
    }
  }
  // Passes bytes on, a slice of time at a time, so that a sink that no longer reads cannot hold
  // the relay past a stop; whether all went. What goes at once goes before look, which makes the
  // lines of the bytes; the rest after it: a message waited for goes on soonest, and a sink that
  // does not read holds back no one's lines (they wait for their place in the log).
  bool Pass(std::string_view bytes, const std::function<void()>& look) {
    std::size_t written = 0;
    TTransfer status = SinkGone ? TTransfer::Done : WritePipe(To, bytes, TClock::now(), &written);
    look();
    while (status == TTransfer::TimedOut && !Stop) {
      bytes.remove_prefix(written);
      status = WritePipe(To, bytes, TClock::now() + KSlice, &written);
    }
    return status == TTransfer::Done;
  }
  void Run() {
    // Standard error is seen by lines, here; a stream of frames by its watch, on its own thread.
    std::optional<TWatchWorker> worker;
    if (Watch) worker.emplace(*Watch, *Log);
    std::string own(Watch ? 0 : KChunk, '\0');
    while (!Stop) {
      std::string& chunk = worker ? worker->Buffer() : own;
      const TReadSome got = ReadSome(From, chunk.data(), chunk.size(), TClock::now() + KSlice);
      if (got.Status == TTransfer::TimedOut) continue;
      if (got.Status == TTransfer::Closed) {
        How = TRelayEnd::SourceEnded;
        break;
      }
      // Its place in the log is taken as it is read: its lines come before anything that the
      // other side makes of it, whenever they are made.
      const TLogMark mark = Log->Mark();
      const auto look = [&] {
        if (worker) {
          worker->Hand(got.Count, mark);
          return;
        }
        Log->Begin(mark);
        Errors(chunk.data(), got.Count);
        Log->Commit();
        Log->Flush();
      };
      if (Pass(std::string_view(chunk.data(), got.Count), look)) continue;
      if (worker) {
        How = TRelayEnd::SinkGone;
        break;
      }
      // Standard error with nowhere to go (a browser without one) is still read and logged: a
      // host whose writes to it block would stop.
      SinkGone = true;
    }
    End(worker);
  }
  // Its place among the closings taken, and logged, before either end is closed: what the other
  // side does once it is comes after it. Then both ends closed as they are to be, the rest
  // logged, and the relay done.
  void End(std::optional<TWatchWorker>& worker) {
    {
      TLocked lock(*Changed);
      Order = ++*Finished;
      const TClosing& closing = How == TRelayEnd::SourceEnded ? SourceEnded : SinkLost;
      if (How != TRelayEnd::Stopped && closing.Words) {
        Log->Event("closed", closing.Words, ",\"by\":\"" + std::string(closing.Side) + "\"");
      }
      Changed->NotifyAll();
    }
    ClosePipe(From);
    if (CloseSink) ClosePipe(To);
    const TLogMark mark = Log->Mark();
    if (worker) {
      worker->Finish(How == TRelayEnd::SourceEnded, mark);
    } else {
      Log->Begin(mark);
      if (!Line.empty()) Log->Errors(Line);
      Log->Commit();
      Log->Flush();
    }
    TLocked lock(*Changed);
    Done = true;
    Changed->NotifyAll();
  }
  // (Under Changed.) Whose doing the relay's end was; empty while it runs, or when it was stopped.
  std::string By() const {
    if (Order == 0 || How == TRelayEnd::Stopped) return {};
    return (How == TRelayEnd::SourceEnded ? SourceEnded : SinkLost).Side;
  }
};

// Waits until relay is done, at most until deadline; whether it is.
bool AwaitDone(TRelay& relay, TMonitor& changed, TClock::time_point deadline) {
  TLocked lock(changed);
  while (!relay.Done && TClock::now() < deadline) changed.Wait(deadline);
  return relay.Done;
}

// Stops relay, which thread runs, once it has had its time: a write it is blocked in (to a
// browser that no longer reads, on Windows) is ended until it is done.
void StopRelay(TRelay& relay, TThread& thread, TMonitor& changed) {
  relay.Stop = true;
  while (!AwaitDone(relay, changed, TClock::now() + KSlice)) thread.CancelBlockedIo();
}

// Waits until the browser or the host has closed its end of the session; which one did first.
std::string FirstClosed(TRelay& in, TRelay& out, TMonitor& changed) {
  TLocked lock(changed);
  while (in.Order == 0 && out.Order == 0) changed.Wait(std::nullopt);
  // Judged once, under the lock: the other relay may end meanwhile.
  return (in.Order != 0 && (out.Order == 0 || in.Order < out.Order) ? in : out).By();
}

// Whether the browser has gone: it closed the host's input or no longer reads its output.
bool BrowserGone(TRelay& in, TRelay& out, TMonitor& changed) {
  TLocked lock(changed);
  return in.By() == "browser" || out.By() == "browser";
}

// The host's end: its own, or, KExitWait after the browser has gone, the recorder's (killed);
// a browser ends the recorder sooner, and so the host.
TChildEnd AwaitHost(const TChild& child, TRelay& in, TRelay& out, TMonitor& changed, bool& killed) {
  std::optional<TClock::time_point> gone;
  for (;;) {
    const TChildEnd end = WaitForChild(child, KSliceMs);
    if (end.Ended) return end;
    if (!gone && BrowserGone(in, out, changed)) gone = TClock::now();
    if (gone && TClock::now() - *gone >= KExitWait) {
      KillChild(child);
      killed = true;
      return end;
    }
  }
}

std::string Arguments(const std::vector<std::string>& command) {
  std::string out = "[";
  for (std::size_t i = 1; i < command.size(); ++i) out += (i > 1 ? "," : "") + JSONText(command[i]);
  return out + "]";
}

// The end of the session in the log, and the recorder's status for it.
int Ending(TSessionLog& log, const TChildEnd& end, bool killed, const std::string& first) {
  const std::string closed = "; the " + first + " closed first";
  const std::string members = ",\"first\":\"" + first + "\"";
  if (killed) {
    log.Event("end",
              "the host did not exit within " +
                  std::to_string(std::chrono::seconds(KExitWait).count()) +
                  " s after the browser had gone; it and all it started were ended" + closed,
              ",\"killed\":true" + members);
    return 124;
  }
  if (end.Signal != 0) {
    log.Event("end",
              "the host was ended by signal " + std::to_string(end.Signal) + " (" +
                  SignalName(end.Signal) + ")" + closed,
              ",\"signal\":" + std::to_string(end.Signal) + members);
    return 128 + end.Signal;
  }
  log.Event("end", "the host exited with status " + std::to_string(end.ExitStatus) + closed,
            ",\"exit\":" + std::to_string(end.ExitStatus) + members);
  return end.ExitStatus;
}

// The host that command starts, as a browser starts it, with its start in the log and the
// session named in every line after it by the host's process ID; none if it cannot be started.
std::optional<TChild> StartHost(const std::vector<std::string>& command, TSessionLog& log) {
  std::string error;
  // Made absolute, but as written, links and all: a browser starts the path its manifest names,
  // and a host may tell by its name or its folder how it was reached.
  const std::string program = AbsolutePath(command[0]);
  const std::vector<std::string> arguments(command.begin() + 1, command.end());
  // As a browser does: the host's folder as its working directory.
  std::optional<TChild> child =
      StartChild(program, arguments, ParentFolder(program, ThisSystem()), TStartWay::Direct, false,
                 DeadlineAfter(KStartWaitMs), error, TChildOptions{true, true});
  if (!child) {
    log.Event("start", "the host " + program + " could not be started: " + error);
    Report("the host could not be started: " + error);
    return std::nullopt;
  }
  PassTerminationTo(*child);
  log.NameSession(ProcessId(*child));
  std::string words = "started " + program;
  for (const std::string& argument : arguments) words += " " + argument;
  log.Event("start", words, ",\"host\":" + JSONText(program) + ",\"args\":" + Arguments(command));
  return child;
}

// The two directions of the session and the host's standard error, on threads of their own.
struct TRelays {
  TMonitor Changed;
  int Finished = 0;
  TRelay In, Out, Errors;

  TRelays(const TStandardStreams& own, const TChild& child, TSessionLog& log) {
    In.From = own.Input, In.To = child.Input, In.CloseSink = true;
    In.Watch = std::make_unique<TFrameWatch>(TSide::Browser, log);
    In.SourceEnded = {"the browser closed the host's input", "browser"};
    In.SinkLost = {"the host no longer reads its input", "host"};
    Out.From = child.Output, Out.To = own.Output, Out.CloseSink = true;
    Out.Watch = std::make_unique<TFrameWatch>(TSide::Host, log);
    Out.SourceEnded = {"the host closed its output", "host"};
    Out.SinkLost = {"the browser no longer reads the host's output", "browser"};
    Errors.From = child.Errors, Errors.To = own.Errors;
    for (TRelay* relay : {&In, &Out, &Errors})
      relay->Log = &log, relay->Changed = &Changed, relay->Finished = &Finished;
  }
};

}  // namespace

int RecordSession(const std::string& logFile, const std::vector<std::string>& command) {
  std::string error;
  std::unique_ptr<TSessionLog> log = TSessionLog::Open(logFile, error);
  const TStandardStreams own = OwnStandardStreams();
  if (own.Input < 0) {
    return Report("cannot record: not on this system");
  }
  if (!log) {
    // The browser's host must still start: a log that cannot be had costs only the record.
    Report("not recording this session: " + error);
    log = TSessionLog::Discarding();
  }
  const std::optional<TChild> child = StartHost(command, *log);
  if (!child) return 2;
  TRelays relays(own, *child, *log);
  TRelay &in = relays.In, &out = relays.Out, &errors = relays.Errors;
  TThread inThread([&] { in.Run(); });
  TThread outThread([&] { out.Run(); });
  TThread errorsThread([&] { errors.Run(); });

  // Each side's closing is passed on by its relay as it comes, and the host ends by itself, as
  // it would with no recorder between.
  const std::string first = FirstClosed(in, out, relays.Changed);
  bool killed = false;
  const TChildEnd end = AwaitHost(*child, in, out, relays.Changed, killed);
  if (!AwaitDone(out, relays.Changed, TClock::now() + KDrainWait)) {
    StopRelay(out, outThread, relays.Changed);
  }
  // What the host started and left running is not ended: a browser does not end it either.
  if (!AwaitDone(errors, relays.Changed, TClock::now() + KDrainWait)) {
    StopRelay(errors, errorsThread, relays.Changed);
  }
  // With the host gone, what the browser still sends has nowhere to go.
  StopRelay(in, inThread, relays.Changed);
  inThread.Join();
  outThread.Join();
  errorsThread.Join();
  return Ending(*log, end, killed, first);
}
