#include "recorder.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>

#include "child_process.h"
#include "frame_watch.h"
#include "host_manifest.h"
#include "session_log.h"
#include "watch_worker.h"

namespace {

using TClock = std::chrono::steady_clock;

// How often a relay looks whether it is to stop, and how long a host may take to exit once its
// input is closed (browsers end it after a while too), or its output and error to end once it has.
constexpr auto KSlice = std::chrono::milliseconds(100);
constexpr int KExitWaitMs = 10000;
constexpr auto KDrainWait = std::chrono::milliseconds(2000);
constexpr std::size_t KChunk = 65536;

// One direction of the session: bytes from one end to the other as they come, each piece
// looked at by the watch as it is passed on. Its own thread; done once the source has ended, the
// sink has gone, or it is stopped.
struct TRelay {
  std::intptr_t From = -1;
  std::intptr_t To = -1;
  std::unique_ptr<TFrameWatch> Watch;  // none: standard error, logged by lines
  TSessionLog* Log = nullptr;
  std::atomic<bool> Stop{false};
  std::atomic<bool> Done{false};
  bool SourceEnded = false;  // (when Done) the source ended, rather than the sink going
  bool CloseSink = false;    // the sink is closed when done, as the source's end is passed on
  bool SinkGone = false;     // (standard error) its sink failed; read and logged only
  TMonitor* Changed = nullptr;
  int* Finished = nullptr;  // how many relays are done, under Changed
  int Order = 0;            // (when Done) 1 for the first relay done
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
        SourceEnded = true;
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
      if (worker) break;
      // Standard error with nowhere to go (a browser without one) is still read and logged: a
      // host whose writes to it block would stop.
      SinkGone = true;
    }
    End(worker);
  }
  // The rest logged, the sink closed if it is to be, and the relay done.
  void End(std::optional<TWatchWorker>& worker) {
    const TLogMark mark = Log->Mark();
    if (worker) {
      worker->Finish(SourceEnded, mark);
    } else {
      Log->Begin(mark);
      if (!Line.empty()) Log->Errors(Line);
      Log->Commit();
      Log->Flush();
    }
    if (CloseSink) ClosePipe(To);
    Changed->Lock();
    Order = ++*Finished;
    Done = true;
    Changed->NotifyAll();
    Changed->Unlock();
  }
};

// Waits until relay is done, at most until deadline; whether it is.
bool AwaitDone(TRelay& relay, TMonitor& changed, TClock::time_point deadline) {
  changed.Lock();
  while (!relay.Done && TClock::now() < deadline) changed.Wait(deadline);
  changed.Unlock();
  return relay.Done;
}

// Stops relay, which thread runs, once it has had its time: a write it is blocked in (to a
// browser that no longer reads, on Windows) is ended until it is done.
void StopRelay(TRelay& relay, TThread& thread, TMonitor& changed) {
  relay.Stop = true;
  while (!AwaitDone(relay, changed, TClock::now() + KSlice)) thread.CancelBlockedIo();
}

// Waits until either relay is done; none for a limit.
void AwaitEither(TRelay& a, TRelay& b, TMonitor& changed) {
  changed.Lock();
  while (!a.Done && !b.Done) changed.Wait(std::nullopt);
  changed.Unlock();
}

// Waits until the browser or the host has closed its end; which one did first, logged.
std::string FirstClosed(TRelay& in, TRelay& out, TMonitor& changed, TSessionLog& log) {
  AwaitEither(in, out, changed);
  // (The host closed first too when it no longer reads its input.)
  // Judged once, under the lock: the other relay may finish meanwhile.
  changed.Lock();
  const bool inFirst = in.Done && (!out.Done || in.Order < out.Order);
  changed.Unlock();
  if (inFirst) {
    log.Event("closed", in.SourceEnded ? "the browser closed the host's input"
                                       : "the host no longer reads its input");
  } else {
    log.Event("closed", "the host closed its output");
  }
  return inFirst && in.SourceEnded ? "browser" : "host";
}

std::string Arguments(const std::vector<std::string>& command) {
  std::string out = "[";
  for (std::size_t i = 1; i < command.size(); ++i) out += (i > 1 ? "," : "") + JSONText(command[i]);
  return out + "]";
}

// The end of the session in the log, and the recorder's status for it.
int Ending(TSessionLog& log, const TChildEnd& end, bool killed, const std::string& first) {
  const std::string closed = "; the " + first + " closed first";
  if (killed) {
    log.Event("end",
              "the host did not exit within " + std::to_string(KExitWaitMs / 1000) +
                  " s after its input was closed; it and all it started were ended" + closed,
              ",\"killed\":true,\"first\":\"" + first + "\"");
    return 124;
  }
  if (end.Signal != 0) {
    log.Event("end",
              "the host was ended by signal " + std::to_string(end.Signal) + " (" +
                  SignalName(end.Signal) + ")" + closed,
              ",\"signal\":" + std::to_string(end.Signal) + ",\"first\":\"" + first + "\"");
    return 128 + end.Signal;
  }
  log.Event("end", "the host exited with status " + std::to_string(end.ExitStatus) + closed,
            ",\"exit\":" + std::to_string(end.ExitStatus) + ",\"first\":\"" + first + "\"");
  return end.ExitStatus;
}

// The host that command starts, as a browser starts it, with its start in the log; none if it
// cannot be started.
std::optional<TChild> StartHost(const std::vector<std::string>& command, TSessionLog& log) {
  std::string error;
  // Made absolute: the host starts in its own folder.
  std::string program = ResolvedPath(command[0], error);
  if (program.empty()) program = command[0];
  const std::vector<std::string> arguments(command.begin() + 1, command.end());
  // As a browser does: the host's folder as its working directory.
  std::optional<TChild> child =
      StartChild(program, arguments, ParentFolder(program, ThisSystem()), std::nullopt, false,
                 DeadlineAfter(KExitWaitMs), error, TChildOptions{true, true});
  if (!child) {
    log.Event("start", "the host " + program + " could not be started: " + error);
    std::cerr << "nm-client: the host could not be started: " << error << "\n";
    return std::nullopt;
  }
  PassTerminationTo(*child);
  std::string words = "started " + program;
  for (const std::string& argument : arguments) words += " " + argument;
  log.Event("start", words, ",\"host\":" + JSONText(program) + ",\"args\":" + Arguments(command));
  return child;
}

}  // namespace

int RecordSession(const std::string& logFile, const std::vector<std::string>& command) {
  std::string error;
  const std::unique_ptr<TSessionLog> log = TSessionLog::Open(logFile, error);
  const TStandardStreams own = OwnStandardStreams();
  if (!log || own.Input < 0) {
    std::cerr << "nm-client: cannot record: " << (log ? "not on this system" : error) << "\n";
    return 2;
  }
  const std::optional<TChild> child = StartHost(command, *log);
  if (!child) return 2;
  TMonitor changed;
  int finished = 0;
  TRelay in, out, errors;
  in.From = own.Input, in.To = child->Input, in.CloseSink = true;
  in.Watch = std::make_unique<TFrameWatch>(TSide::Browser, *log);
  out.From = child->Output, out.To = own.Output, out.CloseSink = true;
  out.Watch = std::make_unique<TFrameWatch>(TSide::Host, *log);
  errors.From = child->Errors, errors.To = own.Errors;
  for (TRelay* relay : {&in, &out, &errors})
    relay->Log = log.get(), relay->Changed = &changed, relay->Finished = &finished;
  TThread inThread([&] { in.Run(); });
  TThread outThread([&] { out.Run(); });
  TThread errorsThread([&] { errors.Run(); });

  const std::string first = FirstClosed(in, out, changed, *log);
  // Either way the host's input is closed now (by the relay, which owns it), as a browser does.
  in.Stop = true;
  const TChildEnd end = WaitForChild(*child, KExitWaitMs);
  const bool killed = !end.Ended;
  if (killed) KillChild(*child);
  if (!AwaitDone(out, changed, TClock::now() + KDrainWait)) StopRelay(out, outThread, changed);
  if (!killed) EndGroup(*child);
  if (!AwaitDone(errors, changed, TClock::now() + KDrainWait)) {
    StopRelay(errors, errorsThread, changed);
  }
  inThread.Join();
  outThread.Join();
  errorsThread.Join();
  const int status = Ending(*log, end, killed, first);
  ClosePipe(child->Output);
  ClosePipe(child->Errors);
  return status;
}
