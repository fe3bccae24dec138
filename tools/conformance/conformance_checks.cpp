#include "conformance_checks.h"

#include "conformance_parts.h"
#include "conformance_words.h"
#include "hex_text.h"
#include "subprocess.h"

std::string BothSay(TBrowserMessage chromium) {
  return "\"" + std::string(BrowserMessageText(chromium)) + "\" (Chromium), \"" +
         std::string(BrowserMessageText(TBrowserMessage::UnexpectedError)) + "\" (Firefox): ";
}

std::string ExitedSay() {
  return "\"" + std::string(BrowserMessageText(TBrowserMessage::HostExited)) +
         "\" (Chromium; Firefox closes a port without an error, and sendNativeMessage gets \"" +
         std::string(BrowserMessageText(TBrowserMessage::UnexpectedError)) + "\"): ";
}

std::string GarbledSay(const TRecord& record) {
  const TEvent* fault = FirstOf(record, TEventKind::NotAFrame);
  if (fault && fault->Fault == TFrameFault::NotJSON) {
    return "Chromium drops the frame (sendNativeMessage gets \"The sender sent an invalid JSON "
           "message; message ignored.\"), Firefox says \"" +
           std::string(BrowserMessageText(TBrowserMessage::UnexpectedError)) + "\": ";
  }
  return BothSay(TBrowserMessage::CommunicationError);
}

std::string Field(std::string_view bytes) {
  return HexBytes(bytes, THexCase::Upper, " ");
}

std::string HowItEnded(const TChildEnd& end) {
  if (!end.Ended) return "(it was still running)";
  if (end.Signal != 0) {
    return "by signal " + std::to_string(end.Signal) + " (" + SignalName(end.Signal) + ")";
  }
  return "with status " + std::to_string(end.ExitStatus);
}

std::string ErrorsClause(const TRecord& record) {
  const std::string lines = LastErrorLines(record);
  return lines.empty() ? "" : "; its standard error ended: \"" + Shown(lines, 300) + "\"";
}

namespace {

// Judged last, over every session of every check.
TVerdict CheckSize(TConformanceRun& run) {
  if (!run.Oversized.empty()) {
    return Fail(BothSay(TBrowserMessage::CommunicationError) +
                "a browser refuses frames over 1 MiB: " + run.Oversized);
  }
  return Pass("no frame over the 1 MiB that browsers accept, in any session");
}

const TCheck KChecks[] = {
    {"frames", CheckFrames},
    {"answers", CheckAnswers},
    {"port", CheckPort},
    {"idle", CheckIdle},
    {"exit", CheckExit},
    {"flush", CheckFlush},
    {"spin", CheckSpin},
    {"leftovers", CheckLeftovers},
    {"closed-output", CheckClosedOutput},
    {"text", CheckText},
    {"lengths-in", CheckLengthsIn},
    {"lengths-out", CheckLengthsOut},
    {"pieces", CheckPieces},
    {"large", CheckLarge},
    {"arguments", CheckArguments},
    {"non-blocking", CheckNonBlocking},
    {"size", CheckSize},
};

}  // namespace

std::span<const TCheck> ConformanceChecks() {
  return KChecks;
}
