#include <algorithm>
#include <limits>

#include "conformance_exchange.h"
#include "conformance_parts.h"
#include "conformance_words.h"
#include "pipe.h"

namespace {

// How long a host is given, after a frame, to send the rest of what a message brings.
constexpr int KSettleMs = 300;

// Sends message and waits for what it brings: one frame at least, then whatever follows soon.
void SendAndSettle(THostSession& session, const std::string& message, const std::string& label) {
  const int before = session.Frames();
  // A host whose input has no reader has most often ended, and its output end may not have been
  // seen yet: waited for too, so that the record has it before the input closes (or the host,
  // still there, silent for the limit), as it happened.
  if (session.Send(message, label) == TTransfer::TimedOut) return;
  if (session.WaitForReplies(before + 1)) session.WaitQuiet(KSettleMs);
}

// Whether the host's output ended while its input was still open.
bool EndedFirst(const TRecord& record) {
  for (const TEvent& event : record.Events) {
    if (event.Kind == TEventKind::InputClosed) return false;
    if (event.Kind == TEventKind::OutputEnded) return true;
  }
  return false;
}

// The payloads of FramesFor's frames.
std::vector<std::string> AnswerTo(const TRecord& record, int message,
                                  int before = std::numeric_limits<int>::max()) {
  std::vector<std::string> payloads;
  for (const TEvent* frame : FramesFor(record, message, before)) payloads.push_back(frame->Bytes);
  return payloads;
}

// What the frames of the first session say of how the host answers; none if it did not answer
// every probe, and the first again where it stayed, while its input was open.
std::optional<TShape> ShapeOf(const TConformanceRun& run, bool stayed) {
  const TRecord& record = run.First.Record;
  const int probes = int(run.Probes.size());
  for (int i = 0; i < (stayed ? probes + 1 : 1); ++i) {
    if (AnswerTo(record, i).empty()) return std::nullopt;
  }
  // What came while it was idle was not asked for: a heartbeat, a status.
  const std::vector<const TEvent*> all = AllFrames(record);
  std::vector<std::string> unasked;
  for (int i = run.IdleFrom; i < run.IdleTo && i < int(all.size()); ++i) {
    unasked.push_back(all[std::size_t(i)]->Bytes);
  }
  TShape shape;
  shape.OneShot = !stayed;
  std::vector<std::vector<std::string>> answers = {AnswerTo(record, 0)};
  if (stayed) {
    // The answers after idling and to the probe again, this last the one to hold to.
    answers.push_back(AnswerTo(record, probes + 1));
    answers.push_back(AnswerTo(record, probes, run.IdleFrom));
  }
  shape.Answer = TAnswerModel(answers, unasked);
  const std::size_t first =
      shape.Answer.Asked(AnswerTo(record, -1)).size() + shape.Answer.Asked(answers.front()).size();
  if (stayed) shape.Unasked = std::max(0, int(first) - int(shape.Answer.Answer().size()));
  return shape;
}

// The probes, the first again, then after an idle while the first once more.
void Converse(TConformanceRun& run, THostSession& session) {
  const int probes = int(run.Probes.size());
  // An extension waits for ever for an answer that does not come: so does this.
  for (int i = 0; i < probes && !session.OutputBroken(); ++i) {
    const int before = session.Frames();
    SendAndSettle(session, run.Probes[std::size_t(i)], i == 0 ? "the probe" : ProbeLabel(i));
    if (session.Frames() == before || session.OutputEnded()) return;
  }
  if (session.OutputEnded() || session.OutputBroken()) return;
  SendAndSettle(session, run.Probe(), "the probe again");
  if (session.OutputEnded() || session.OutputBroken()) return;
  run.IdleFrom = session.Frames();
  const bool ended = session.WaitForEnd(run.IdleMs);
  run.IdleTo = session.Frames();
  if (ended) return;
  SendAndSettle(session, run.Probe(), "the probe after " + Seconds(run.IdleMs) + " idle");
}

}  // namespace

void RunFirstSession(TConformanceRun& run) {
  std::unique_ptr<THostSession> session = OpenSession(run, run.Launch, run.First.StartProblem);
  if (!session) {
    run.NoShape = "the host cannot be started";
    return;
  }
  Converse(run, *session);
  run.First = FinishSession(run, *session, "answers");
  // A one-shot host ends after its one answer, its input still open; one that answered more
  // stayed, whenever it ended.
  const int probes = int(run.Probes.size());
  bool more = false;
  for (int i = 1; i <= probes; ++i) more = more || !FramesFor(run.First.Record, i).empty();
  const bool stayed = more || !EndedFirst(run.First.Record);
  if (FirstOf(run.First.Record, TEventKind::NotAFrame) && !FaultWords(run.First.Record).empty()) {
    run.NoShape = "its output is not frames";
    return;
  }
  run.Shape = ShapeOf(run, stayed);
  if (!run.Shape) run.NoShape = "it did not answer the probe while its input was open";
}

namespace {

// Why the first session has no answer to message number index, in a browser's words.
TVerdict NoAnswer(const TConformanceRun& run, int index) {
  const TRecord& record = run.First.Record;
  const std::string which = MessageLabel(record, index);
  if (EndedFirst(record)) {
    return Fail(ExitedSay() + "the host ended " + HowItEnded(run.First.End.End) +
                " before it answered " + which + ErrorsClause(record));
  }
  // Frames that came only once its input closed were held back in its output buffer.
  bool after = false;
  for (const TEvent& event : record.Events) {
    if (event.Kind == TEventKind::InputClosed) after = true;
    if (after && event.Kind == TEventKind::Frame) {
      return Fail("no frame came for " + which + " within " + Seconds(run.TimeoutMs) +
                  " while its input stayed open; its answer came only once its input closed: "
                  "it does not flush standard output after each reply (and the extension waits "
                  "for ever), or it takes longer than --timeout to answer");
    }
  }
  return Fail("the host was still running but sent no frame for " + which + " within " +
              Seconds(run.TimeoutMs) + ": the extension waits for ever" + ErrorsClause(record));
}

}  // namespace

TVerdict CheckFrames(TConformanceRun& run) {
  RunFirstSession(run);
  if (!run.First.StartProblem.empty()) {
    return Fail("\"" + std::string(BrowserMessageText(TBrowserMessage::HostExited)) +
                "\": " + run.First.StartProblem);
  }
  if (const std::string fault = FaultWords(run.First.Record); !fault.empty()) {
    return Fail(GarbledSay(run.First.Record) + fault);
  }
  return Pass("nothing but whole frames of JSON from the first byte (" +
              std::to_string(AllFrames(run.First.Record).size()) + " in its first session)");
}

TVerdict CheckAnswers(TConformanceRun& run) {
  if (run.Outcomes["frames"] != TOutcome::Pass) return Skip(run.NoShape);
  const int probes = int(run.Probes.size());
  for (int i = 0; i < probes; ++i) {
    if (FramesFor(run.First.Record, i).empty()) return NoAnswer(run, i);
  }
  if (!run.Shape) return NoAnswer(run, probes);
  const TShape& shape = *run.Shape;
  const std::size_t frames = shape.Answer.Answer().size();
  std::string how =
      "it answered the probe with " + std::to_string(frames) + (frames == 1 ? " frame" : " frames");
  if (shape.Unasked > 0) {
    how += ", having sent " + std::to_string(shape.Unasked) + " unasked when it started";
  }
  if (probes > 1) how += "; each of the " + std::to_string(probes) + " messages was answered";
  return Pass(how);
}

TVerdict CheckPort(TConformanceRun& run) {
  if (!run.Shape) return Skip(run.NoShape);
  if (!run.Shape->OneShot) return Pass("it stays for more messages on one port");
  const std::string why =
      "it answers one message and exits (or closes its output): sendNativeMessage gets its "
      "answer, but a port "
      "(connectNative) sees \"" +
      std::string(BrowserMessageText(TBrowserMessage::HostExited)) +
      "\" after its first message; the checks that need more messages start it afresh for each";
  return run.PortRequired ? Fail(why) : Note(why + " (--port makes this a failure)");
}

TVerdict CheckIdle(TConformanceRun& run) {
  if (!run.Shape) return Skip(run.NoShape);
  if (run.Shape->OneShot) return Skip("a one-shot host is started afresh for each message");
  const TRecord& record = run.First.Record;
  const int idle = int(run.Probes.size()) + 1;
  if (EndedFirst(record)) {
    return Fail(ExitedSay() + "the host ended " + HowItEnded(run.First.End.End) +
                " while its port was left idle for " + Seconds(run.IdleMs) +
                ", its input still open: a host must wait for messages "
                "until its input ends" +
                ErrorsClause(record));
  }
  const std::vector<std::string> frames = AnswerTo(record, idle);
  if (!run.Shape->Answer.EndsWithAnswer(frames)) {
    return Fail("after " + Seconds(run.IdleMs) + " idle it " +
                (frames.empty() ? "did not answer the probe" : "answered the probe otherwise"));
  }
  return Pass("it answered the probe after " + Seconds(run.IdleMs) + " idle");
}
