#include <chrono>

#include "conformance_exchange.h"
#include "conformance_parts.h"
#include "conformance_words.h"
#include "frame_length.h"
#include "subprocess.h"

namespace {

using TClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Spinning: at least a third of a CPU (a busy machine shares it) over a wait long enough to say
// so: longer than an interpreter takes to start and to wind down, which on a busy machine is a
// few hundred milliseconds of its own.
constexpr milliseconds KSpinWindow{800};

const TEndOfInput& EndOfInput(TConformanceRun& run) {
  if (run.End) return *run.End;
  run.End.emplace();
  std::unique_ptr<THostSession> session =
      OpenSession(run, run.Launch, run.End->Session.StartProblem);
  if (!session) return *run.End;
  // As a port closed right after its last messages, before their answers came; a one-shot host
  // takes one.
  const int messages = run.Shape && run.Shape->OneShot ? 1 : 3;
  std::string frames;
  for (int i = 0; i < messages; ++i) frames += Frame(run.Probe());
  session->SendBytes(frames, std::to_string(messages) + " probes");
  const auto closed = TClock::now();
  session->CloseInput();
  if (run.Shape) {
    run.End->Due = run.Shape->Unasked + messages * int(run.Shape->Answer.Answer().size());
    // Writing what it still owes is work, not spinning: the CPU time is watched from then on.
    session->WaitForReplies(run.End->Due);
  }
  run.End->Session = FinishSession(run, *session, "exit");
  run.End->Took = std::chrono::duration_cast<milliseconds>(TClock::now() - closed);
  return *run.End;
}

struct TCpuUse {
  bool Spun = false;
  std::string Words;  // the CPU time in the time waited, with "it spun: " before it if it did
};

// What the end's CPU time says; none where the system does not tell, or tells what cannot be
// so (Wine's job accounting says 0 ms whatever a process does).
std::optional<TCpuUse> Spinning(const TSessionEnd& end) {
  if (!end.Cpu) return std::nullopt;
  const bool spun = end.Watched >= KSpinWindow && *end.Cpu * 3 >= end.Watched;
  if (!spun && end.Watched >= KSpinWindow && !CpuTimeIsMeasured()) return std::nullopt;
  return TCpuUse{spun, std::string(spun ? "it spun: " : "") + std::to_string(end.Cpu->count()) +
                           " ms of CPU time in the " + std::to_string(end.Watched.count()) +
                           " ms it was waited for"};
}

}  // namespace

TVerdict CheckExit(TConformanceRun& run) {
  const TEndOfInput& end = EndOfInput(run);
  if (!end.Session.StartProblem.empty()) {
    return Fail("the host cannot be started: " + end.Session.StartProblem);
  }
  if (!end.Session.End.Ended()) {
    return Fail("the host did not exit within " + Seconds(run.TimeoutMs) +
                " after its input closed: browsers kill it then, and what it would still do "
                "is lost (a host must exit when reading its input gives end of file)");
  }
  return Pass("it exited " + HowItEnded(end.Session.End.End) + " " +
              std::to_string(end.Took.count()) + " ms after its input closed");
}

TVerdict CheckFlush(TConformanceRun& run) {
  if (!run.Shape) return Skip(run.NoShape);
  const TEndOfInput& end = EndOfInput(run);
  std::vector<std::string> frames;
  for (const TEvent* frame : AllFrames(end.Session.Record)) frames.push_back(frame->Bytes);
  const int came = int(run.Shape->Answer.Asked(frames).size());
  if (came >= end.Due) return Pass("the answers to the messages before its input closed came");
  return Fail("of " + std::to_string(end.Due) + " frames due when its input closed, " +
              std::to_string(came) +
              " came: the rest were lost with output it had not flushed when it exited, and "
              "the extension never gets them (flush standard output after each reply)");
}

TVerdict CheckSpin(TConformanceRun& run) {
  const TEndOfInput& end = EndOfInput(run);
  if (!end.Session.StartProblem.empty()) return Skip("the host cannot be started");
  if (end.Session.End.Ended() && end.Took < KSpinWindow)
    return Pass("it ended before it could spin");
  const std::optional<TCpuUse> spinning = Spinning(end.Session.End);
  // (Its CPU time is first looked at after a slice of the wait: it ended within it.)
  if (!end.Session.End.Cpu && end.Session.End.Ended()) return Pass("it ended before it could spin");
  if (!spinning) {
    return Skip(
        "this system does not say how much CPU time a process has used (or says 0 ms "
        "for a busy one)");
  }
  if (spinning->Spun) {
    return Fail("after its input closed " + spinning->Words +
                ": a host that reads on at the end of its input burns a CPU until it is killed");
  }
  return Pass("after its input closed, " + spinning->Words);
}

TVerdict CheckLeftovers(TConformanceRun& run) {
  const TEndOfInput& end = EndOfInput(run);
  if (!end.Session.End.Ended()) return Skip("the host did not exit");
  if (end.Session.End.OutputHeldOpen) {
    return Fail(
        "a process it started kept its standard output open after it exited: browsers "
        "wait for that output to end");
  }
  if (!end.Session.End.LeftRunning) {
    return Skip(
        "this system ends what a host started with it (its job), so nothing can be seen left "
        "running");
  }
  if (*end.Session.End.LeftRunning) {
    return Fail(
        "a process it started was still running after it exited: browsers do not end "
        "it, and it runs on");
  }
  return Pass("nothing it started was left running");
}

TVerdict CheckClosedOutput(TConformanceRun& run) {
  if (run.Outcomes["exit"] != TOutcome::Pass || run.Outcomes["spin"] == TOutcome::Fail) {
    return Skip("it does not end cleanly at the end of its input either");
  }
  std::string problem;
  std::unique_ptr<THostSession> session = OpenSession(run, run.Launch, problem);
  if (!session) return Skip("the host cannot be started");
  // As a browser that has gone: no one reads the answers, then the input ends.
  session->DropOutput();
  session->Send(run.Probe(), "the probe");
  session->Send(run.Probe(), "the probe again");
  const auto closed = TClock::now();
  const TSessionEnd end = session->Finish();
  const auto took = std::chrono::duration_cast<milliseconds>(TClock::now() - closed);
  if (!end.Ended()) {
    return Fail("with its standard output closed, the host did not exit within " +
                Seconds(run.TimeoutMs) + " after its input closed too");
  }
  if (const std::optional<TCpuUse> spinning = Spinning(end);
      took >= KSpinWindow && spinning && spinning->Spun) {
    return Fail("with its standard output closed, " + spinning->Words + " before it exited");
  }
  return Pass("with its standard output closed it exited " + HowItEnded(end.End) + " " +
              std::to_string(took.count()) + " ms after its input closed");
}
