#include "conformance_exchange.h"

#include <array>
#include <thread>

#include "conformance_words.h"
#include "frame_length.h"
#include "pipe.h"

namespace {

std::uint32_t BigEndianLength(std::string_view field) {
  const auto* b = reinterpret_cast<const unsigned char*>(field.data());
  return std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 |
         std::uint32_t(b[3]);
}

// A length that no one would send, which read the other way round is a frame's: written
// big-endian.
bool BigEndian(const TEvent& event) {
  return event.Kind == TEventKind::NotAFrame && event.Fault == TFrameFault::OverLimit &&
         event.Bytes.size() == 4 && event.Length > KMaxMessage &&
         BigEndianLength(event.Bytes) <= KMaxReply;
}

}  // namespace

std::unique_ptr<THostSession> OpenSession(const TConformanceRun& run, const TLaunch& launch,
                                          std::string& problem) {
  TLaunch keeping = launch;
  keeping.KeepErrors = true;
  return THostSession::Start(keeping, run.TimeoutMs, nullptr, nullptr, problem);
}

TEnded FinishSession(TConformanceRun& run, THostSession& session, std::string_view check) {
  TEnded ended;
  ended.End = session.Finish();
  ended.Record = session.Record();
  const TEvent* over = FirstOver(ended.Record, KMaxReply);
  if (over && !BigEndian(*over) && run.Oversized.empty()) {
    run.Oversized = "a frame of " + std::to_string(over->Length) + " bytes came after " +
                    MessageLabel(ended.Record, over->Messages - 1) + " (the " + std::string(check) +
                    " check)";
  }
  return ended;
}

std::string FaultWords(const TRecord& record) {
  for (const TEvent& event : record.Events) {
    if (event.Kind != TEventKind::NotAFrame) continue;
    if (BigEndian(event)) {
      return "its length field " + Field(event.Bytes) + " is big-endian (" +
             std::to_string(BigEndianLength(event.Bytes)) +
             " bytes): browsers read it little-endian, as " + std::to_string(event.Length) +
             " bytes";
    }
    if (event.Fault == TFrameFault::OverLimit) continue;  // the size check's
    std::string words = FaultText(event.Fault, "the host", event.Length, event.Left);
    if (event.Fault != TFrameFault::TextMode) words += ": \"" + Shown(event.Bytes, 60) + "\"";
    if (event.Fault == TFrameFault::TextLine) {
      words += "; write logs and messages to standard error, never to standard output";
    }
    return words;
  }
  return {};
}

std::vector<std::string> Whole(const std::string& payload) {
  return {Frame(payload)};
}

TExchange::TExchange(TConformanceRun& run, TLaunch launch, std::string_view check)
    : FRun(run), FLaunch(std::move(launch)), FCheck(check) {}

TExchange::~TExchange() {
  if (FSession) Finish();
}

THostSession* TExchange::Session() {
  const bool oneShot = FRun.Shape && FRun.Shape->OneShot;
  if (FSession && oneShot && !FFresh) Finish();
  if (!FSession && FProblem.empty()) {
    FSession = OpenSession(FRun, FLaunch, FProblem);
    FFresh = true;
  }
  return FSession.get();
}

TEnded TExchange::Finish() {
  if (FSession) {
    FLast = FinishSession(FRun, *FSession, FCheck);
    FSession.reset();
  }
  return FLast;
}

std::string TExchange::OutputFault() const {
  const std::string fault = FaultWords(FSession ? FSession->Record() : FLast.Record);
  return fault.empty() ? "" : " (" + fault + ")";
}

THostSession* TExchange::SendPieces(const std::vector<std::string>& pieces,
                                    const std::string& label, int gapMs, TAnswered& out,
                                    int& before, bool& fresh) {
  THostSession* session = Session();
  if (!session || !FRun.Shape) return nullptr;
  fresh = FFresh;
  FFresh = false;
  before = session->Frames();
  out.Sent = true;
  for (std::size_t i = 0; i < pieces.size() && out.Sent; ++i) {
    out.Sent = session->SendBytes(pieces[i], i == 0 ? label : "") == TTransfer::Done;
    if (gapMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
  }
  return session;
}

std::string TExchange::EndFault() {
  Finish();
  return OutputFault();
}

TAnswered TExchange::Ask(const std::vector<std::string>& pieces, const std::string& label,
                         int gapMs, int answers) {
  TAnswered out;
  int before = 0;
  bool fresh = false;
  THostSession* session = SendPieces(pieces, label, gapMs, out, before, fresh);
  if (!session) return out;
  const TAnswerModel& answer = FRun.Shape->Answer;
  int need = before + answers * int(answer.Answer().size()) + (fresh ? FRun.Shape->Unasked : 0);
  // A message that is not the probe may bring frames of its own before the probe's answer, and
  // frames may come unasked.
  for (const int most = need + 8; need <= most && session->WaitForReplies(need); ++need) {
    out.Frames = session->FramesFrom(before);
    if (answer.EndsWithAnswer(out.Frames, answers)) {
      out.Matched = true;
      return out;
    }
  }
  out.Frames = session->FramesFrom(before);
  return out;
}

TAnswered TExchange::AskOther(const std::string& message, const std::string& label) {
  // What else may follow the frames that were to be had comes at once, if at all.
  constexpr int KAfterMs = 50;
  TAnswered out;
  int before = 0;
  bool fresh = false;
  THostSession* session = SendPieces(Whole(message), label, 0, out, before, fresh);
  if (!session) return out;
  const int need =
      before + int(FRun.Shape->Answer.Answer().size()) + (fresh ? FRun.Shape->Unasked : 0);
  if (session->WaitForReplies(need)) session->WaitQuiet(KAfterMs);
  out.Frames = session->FramesFrom(before);
  return out;
}
