#include "conformance_checks.h"

#include <array>
#include <chrono>
#include <sstream>
#include <thread>

#include "conformance_probes.h"
#include "frame_length.h"
#include "host_manifest.h"

namespace {

using TClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// What each browser shows its extension for a host that breaks the framing, and for one that
// has gone.
std::string BothSay(TBrowserMessage chromium) {
  return "\"" + std::string(BrowserMessageText(chromium)) + "\" (Chromium), \"" +
         std::string(BrowserMessageText(TBrowserMessage::UnexpectedError)) + "\" (Firefox): ";
}
const std::string KGarbled = BothSay(TBrowserMessage::CommunicationError);
const std::string KExited = BothSay(TBrowserMessage::HostExited);

// Lengths whose bytes hold 0A, 0D or 1A, which text-mode input and output change: 0A becomes
// 0D 0A on the way out, 0D 0A becomes 0A on the way in, and 1A ends the input.
constexpr std::array<std::size_t, 8> KTextModeLengths = {10,   13,   26,   266,
                                                         2570, 2573, 6682, 0x0A0A0A};
constexpr std::array<std::size_t, 3> KLargeSizes = {std::size_t(1) << 20, std::size_t(4) << 20,
                                                    KMaxMessage};
constexpr int KManyFrames = 20;
// Letters in each string of the probe, for a reply that no pipe holds whole yet within 1 MiB.
constexpr std::size_t KNoWaitReply = std::size_t(256) << 10;
// Spinning: at least a third of a CPU (a busy machine shares it) over a wait long enough to say
// so: longer than an interpreter takes to start and to wind down, which on a busy machine is a
// few hundred milliseconds of its own.
constexpr milliseconds KSpinWindow{800};

TVerdict Pass(std::string why) {
  return {TOutcome::Pass, std::move(why)};
}
TVerdict Fail(std::string why) {
  return {TOutcome::Fail, std::move(why)};
}
TVerdict Skip(std::string why) {
  return {TOutcome::Skip, std::move(why)};
}
TVerdict Note(std::string why) {
  return {TOutcome::Note, std::move(why)};
}

std::string Bytes(std::size_t n) {
  return std::to_string(n) + " bytes";
}

// A length field in hex, "0A 01 00 00".
std::string Field(std::uint32_t length) {
  const std::array<char, 4> bytes = EncodeFrameLength(length);
  std::string out;
  for (const char byte : bytes) {
    static const char* const digits = "0123456789ABCDEF";
    const auto b = static_cast<unsigned char>(byte);
    if (!out.empty()) out += ' ';
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// A session whose reports of the host's output are kept, to be read once it has finished.
struct TOpened {
  std::ostringstream Reports;
  std::unique_ptr<THostSession> Session;
  std::string Problem;
};

std::unique_ptr<TOpened> Open(const TConformanceRun& run, const TLaunch& launch) {
  auto opened = std::make_unique<TOpened>();
  opened->Session =
      THostSession::Start(launch, run.TimeoutMs, nullptr, &opened->Reports, opened->Problem);
  return opened;
}

// What was wrong with the output besides replies over 1 MiB (the size check's), or empty: the
// first report, and what the bytes look like.
std::string FrameFault(const THostSession& session, const std::string& reports) {
  std::istringstream lines(reports);
  std::string fault;
  for (std::string line; fault.empty() && std::getline(lines, line);) {
    if (line.find("refuses replies over 1 MiB") == std::string::npos) fault = line.substr(11);
  }
  if (fault.empty()) return {};
  const std::string head = session.Head();
  if (head.size() >= 4 && LooksLikeText(head.substr(0, 4))) {
    fault += "; write logs and messages to standard error, never to standard output";
  } else if (head.size() >= 4) {
    const auto* b = reinterpret_cast<const unsigned char*>(head.data());
    const std::uint32_t little = DecodeFrameLength(b);
    const std::uint32_t big = std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 |
                              std::uint32_t(b[2]) << 8 | std::uint32_t(b[3]);
    if (little > KMaxReply && big <= KMaxReply) {
      fault += "; its first length field " + Field(little) + " is big-endian (" + Bytes(big) +
               "): browsers read it little-endian, as " + Bytes(little);
    }
  }
  return fault;
}

// The probe answered once, with the output judged: the reply that later checks compare with.
TVerdict CheckFrames(TConformanceRun& run) {
  const auto opened = Open(run, run.Launch);
  if (!opened->Session) {
    run.NoReply = "the host cannot be started";
    return Fail("\"" + std::string(BrowserMessageText(TBrowserMessage::FailedToStart)) +
                "\": " + opened->Problem);
  }
  THostSession& session = *opened->Session;
  const bool answered = session.Send(run.Probe) == TTransfer::Done && session.WaitForReplies(1);
  session.Finish();
  run.LargestFrame = session.LargestFrame();
  if (const std::string fault = FrameFault(session, opened->Reports.str()); !fault.empty()) {
    run.NoReply = "the host's reply to the probe did not come as a frame";
    return Fail(KGarbled + fault);
  }
  const std::vector<std::string> replies = session.Replies();
  if (!answered || replies.empty()) {
    run.NoReply = "the host did not answer the probe within " + Seconds(run.TimeoutMs);
    return Skip(run.NoReply);
  }
  if (run.LargestFrame > KMaxReply) {
    run.NoReply = "browsers refuse the host's reply to the probe";
  } else {
    run.Reply = replies.front();
  }
  return Pass("nothing but whole frames of JSON from the first byte (" +
              std::to_string(replies.size()) + " for the probe, the first " +
              Bytes(replies.front().size()) + ")");
}

TVerdict CheckSize(TConformanceRun& run) {
  if (run.LargestFrame > KMaxReply) {
    return Fail(KGarbled + "a browser refuses replies over 1 MiB: this one is " +
                Bytes(run.LargestFrame));
  }
  return Pass("its reply to the probe is within the 1 MiB browsers accept");
}

const TEndOfInput& EndOfInput(TConformanceRun& run) {
  if (run.End) return *run.End;
  run.End.emplace();
  const auto opened = Open(run, run.Launch);
  if (!opened->Session) {
    run.End->StartProblem = opened->Problem;
    return *run.End;
  }
  // As a port closed right after its last messages, before their replies came.
  opened->Session->SendBytes(Frame(run.Probe) + Frame(run.Probe) + Frame(run.Probe));
  const auto closed = TClock::now();
  opened->Session->CloseInput();
  // Writing what it still owes is work, not spinning: the CPU time is watched from the replies on.
  opened->Session->WaitForReplies(3);
  run.End->End = opened->Session->Finish();
  run.End->Took = std::chrono::duration_cast<milliseconds>(TClock::now() - closed);
  run.End->Frames = opened->Session->Frames();
  return *run.End;
}

std::string HowItEnded(const TChildEnd& end) {
  if (end.Signal != 0) return "by signal " + std::to_string(end.Signal);
  return "with status " + std::to_string(end.ExitStatus);
}

TVerdict CheckExit(TConformanceRun& run) {
  const TEndOfInput& end = EndOfInput(run);
  if (!end.StartProblem.empty()) return Fail("the host cannot be started: " + end.StartProblem);
  if (!end.End.Ended()) {
    return Fail("the host did not exit within " + Seconds(run.TimeoutMs) +
                " after its input closed: browsers kill it then, and what it would still do "
                "is lost (a host must exit when reading its input gives end of file)");
  }
  return Pass("it exited " + HowItEnded(end.End.End) + " " + std::to_string(end.Took.count()) +
              " ms after its input closed");
}

TVerdict CheckFlush(TConformanceRun& run) {
  if (!run.Reply) return Skip(run.NoReply);
  const TEndOfInput& end = EndOfInput(run);
  if (end.Frames >= 3) return Pass("the replies to the messages before its input closed came");
  return Fail("of 3 replies due when its input closed, " + std::to_string(end.Frames) +
              " came: the rest were lost with output it had not flushed when it exited, and "
              "the extension never gets them (flush standard output after each reply)");
}

struct TCpuUse {
  bool Spun = false;
  std::string Words;  // the CPU time in the time waited, with "it spun: " before it if it did
};

// What the end's CPU time says; empty where the system does not tell.
std::optional<TCpuUse> Spinning(const TSessionEnd& end) {
  if (!end.Cpu) return std::nullopt;
  const bool spun = end.Watched >= KSpinWindow && *end.Cpu * 3 >= end.Watched;
  return TCpuUse{spun, std::string(spun ? "it spun: " : "") + std::to_string(end.Cpu->count()) +
                           " ms of CPU time in the " + std::to_string(end.Watched.count()) +
                           " ms it was waited for"};
}

TVerdict CheckSpin(TConformanceRun& run) {
  const TEndOfInput& end = EndOfInput(run);
  if (!end.StartProblem.empty()) return Skip("the host cannot be started");
  if (end.End.Ended() && end.Took < KSpinWindow) {
    return Pass("it ended before it could spin");
  }
  const std::optional<TCpuUse> spinning = Spinning(end.End);
  if (!spinning) return Skip("this system does not say how much CPU time a process has used");
  if (spinning->Spun) {
    return Fail("after its input closed " + spinning->Words +
                ": a host that reads on at the end of its input burns a CPU until it is killed");
  }
  return Pass("after its input closed, " + spinning->Words);
}

TVerdict CheckLeftovers(TConformanceRun& run) {
  const TEndOfInput& end = EndOfInput(run);
  if (!end.End.Ended()) return Skip("the host did not exit");
  if (end.End.OutputHeldOpen) {
    return Fail(
        "a process it started kept its standard output open after it exited: browsers "
        "wait for that output to end");
  }
  if (!end.End.LeftRunning) {
    return Skip(
        "this system ends what a host started with it (its job), so nothing can be seen left "
        "running");
  }
  if (*end.End.LeftRunning) {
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
  const auto opened = Open(run, run.Launch);
  if (!opened->Session) return Skip("the host cannot be started");
  THostSession& session = *opened->Session;
  // As a browser that has gone: no one reads the replies, then the input ends.
  session.DropOutput();
  session.Send(run.Probe);
  session.Send(run.Probe);
  const auto closed = TClock::now();
  const TSessionEnd end = session.Finish();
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

// Sends message (and then the probe, for a message that is not one), and says whether the
// probe's reply came after it: empty, or what went wrong.
std::string AnswersAfter(THostSession& session, const TConformanceRun& run,
                         const std::string& message, bool probeAfter) {
  const int before = session.Frames();
  if (session.SendBytes(Frame(message) + (probeAfter ? Frame(run.Probe) : "")) != TTransfer::Done) {
    return "it no longer read its input";
  }
  // Whatever it answers to a message that is not the probe comes first.
  for (int wanted = before + 1; wanted <= before + 1 + int(probeAfter); ++wanted) {
    if (!session.WaitForReplies(wanted)) break;
    if (session.LastReply() == *run.Reply) return {};
  }
  return session.Frames() > before ? "its reply differed from its reply to the probe"
                                   : "it did not answer";
}

// Where the host's output stopped being frames, for the report of a failed check.
std::string OutputFault(const TOpened& opened) {
  const std::string fault = FrameFault(*opened.Session, opened.Reports.str());
  return fault.empty() ? "" : " (" + fault + ")";
}

TVerdict CheckLengthsIn(TConformanceRun& run) {
  if (!run.Reply) return Skip(run.NoReply);
  const auto opened = Open(run, run.Launch);
  if (!opened->Session) return Skip("the host cannot be started");
  for (const std::size_t length : KTextModeLengths) {
    const std::string message = PaddedTo(run.Probe, length);
    const std::string problem =
        AnswersAfter(*opened->Session, run, message, length < run.Probe.size());
    if (!problem.empty()) {
      opened->Session->Finish();
      return Fail(KGarbled + "after a message of " + Bytes(length) + " (length field " +
                  Field(std::uint32_t(length)) + ") " + problem + OutputFault(*opened) +
                  ": read standard input in binary mode (Windows text mode turns 0D 0A into "
                  "0A and ends at 1A)");
    }
  }
  opened->Session->Finish();
  return Pass("messages of 10, 13, 26, 266, 2570, 2573, 6682 and 657930 bytes were read right");
}

// Sends message and waits for one more frame; its payload, or none.
std::optional<std::string> ReplyTo(THostSession& session, const std::string& message) {
  const int before = session.Frames();
  if (session.Send(message) != TTransfer::Done || !session.WaitForReplies(before + 1)) {
    return std::nullopt;
  }
  return session.LastReply();
}

// The length field as text-mode output writes it: each 0A as 0D 0A.
std::string TextModeField(std::uint32_t length) {
  std::string out;
  for (const char byte : EncodeFrameLength(length))
    out += byte == '\n' ? "\r\n" : std::string(1, byte);
  return out;
}

TVerdict LengthOutFailure(const TOpened& opened, std::size_t length) {
  const std::string stray = opened.Session->StrayBytes();
  const std::string mode = TextModeField(std::uint32_t(length));
  const bool textMode = stray.compare(0, mode.size(), mode) == 0;
  return Fail(KGarbled + "its reply of " + Bytes(length) + " (length field " +
              Field(std::uint32_t(length)) + ") did not come as a frame" +
              (textMode ? ": its 0A bytes came as 0D 0A, so its standard output is in text mode "
                          "(write it in binary mode)"
                        : OutputFault(opened)));
}

TVerdict CheckLengthsOut(TConformanceRun& run) {
  if (!run.Reply) return Skip(run.NoReply);
  const auto opened = Open(run, run.Launch);
  if (!opened->Session) return Skip("the host cannot be started");
  THostSession& session = *opened->Session;
  // How its replies grow with the probe's strings: from strings of 8 and of 16 letters.
  const std::optional<std::string> at8 = ReplyTo(session, WithStrings(run.Probe, 8));
  const std::optional<std::string> at16 =
      at8 ? ReplyTo(session, WithStrings(run.Probe, 16)) : std::nullopt;
  if (!at16) {
    session.Finish();
    return Fail(KGarbled + "it did not answer the probe with other strings" + OutputFault(*opened));
  }
  const auto r8 = static_cast<long long>(at8->size()), r16 = static_cast<long long>(at16->size());
  if (r16 <= r8 || (r16 - r8) % 8 != 0) {
    session.Finish();
    return Pass(
        "its replies do not grow a byte per letter of the probe's strings, so no reply "
        "length could be steered");
  }
  const long long perLetter = (r16 - r8) / 8, base = r8 - 8 * perLetter;
  std::string tried;
  for (const std::size_t length : KTextModeLengths) {
    const auto target = static_cast<long long>(length);
    if (target < base || (target - base) % perLetter != 0) continue;
    const auto letters = std::size_t((target - base) / perLetter);
    const std::optional<std::string> reply = ReplyTo(session, WithStrings(run.Probe, letters));
    if (!reply) {
      session.Finish();
      return LengthOutFailure(*opened, length);
    }
    if (reply->size() == length) tried += (tried.empty() ? "" : ", ") + std::to_string(length);
  }
  session.Finish();
  if (tried.empty()) return Pass("no reply length with 0A, 0D or 1A bytes could be steered");
  return Pass("replies of " + tried + " bytes came as frames");
}

bool SameReplies(const std::vector<std::string>& replies, std::size_t from, std::size_t count,
                 const std::string& reply) {
  if (replies.size() < from + count) return false;
  for (std::size_t i = from; i < from + count; ++i) {
    if (replies[i] != reply) return false;
  }
  return true;
}

TVerdict CheckPieces(TConformanceRun& run) {
  if (!run.Reply) return Skip(run.NoReply);
  const auto opened = Open(run, run.Launch);
  if (!opened->Session) return Skip("the host cannot be started");
  THostSession& session = *opened->Session;
  std::string failed;
  const std::string frame = Frame(run.Probe);
  // Whole first, so that the host has started and waits on its input when the bytes come one
  // per write, apart enough that each comes to it on its own.
  session.SendBytes(frame);
  session.WaitForReplies(1);
  for (std::size_t i = 0; i < frame.size(); ++i) {
    session.SendBytes(frame.substr(i, 1));
    std::this_thread::sleep_for(milliseconds(2));
  }
  if (!session.WaitForReplies(2) || !SameReplies(session.Replies(), 0, 2, *run.Reply)) {
    failed = "one byte per write";
  } else {
    std::string many;
    for (int i = 0; i < KManyFrames; ++i) many += frame;
    session.SendBytes(many);
    if (!session.WaitForReplies(2 + KManyFrames) ||
        !SameReplies(session.Replies(), 2, KManyFrames, *run.Reply)) {
      failed = std::to_string(KManyFrames) + " frames in one write";
    }
  }
  session.Finish();
  if (!failed.empty()) {
    return Fail(KGarbled + "its replies differed from its reply to the probe when it came " +
                failed + OutputFault(*opened) +
                ": a host must gather a frame over several reads, and take several from one");
  }
  return Pass("the same replies for the probe whole, one byte per write, and " +
              std::to_string(KManyFrames) + " frames in one write");
}

TVerdict CheckLarge(TConformanceRun& run) {
  if (!run.Reply) return Skip(run.NoReply);
  const auto opened = Open(run, run.Launch);
  if (!opened->Session) return Skip("the host cannot be started");
  THostSession& session = *opened->Session;
  for (const std::size_t size : KLargeSizes) {
    const int before = session.Frames();
    const bool sent = SendLarge(session, run.Probe, size) == TTransfer::Done &&
                      session.Send(run.Probe) == TTransfer::Done;
    // Its reply to the large one, if any, then the probe's.
    session.WaitForReplies(before + 2);
    if (!sent || session.Frames() == before || session.LastReply() != *run.Reply) {
      const bool gone = session.OutputEnded();
      session.Finish();
      return Fail((gone ? KExited : std::string()) + "after a message of " + Bytes(size) +
                  ", the host " + (gone ? "ended" : "did not answer the probe") +
                  OutputFault(*opened) + "; browsers send up to 64 MiB");
    }
  }
  session.Finish();
  return Pass("it answered the probe after messages of 1, 4 and 64 MiB");
}

TVerdict CheckArguments(TConformanceRun& run) {
  if (!run.Reply) return Skip(run.NoReply);
  THostManifest manifest;
  manifest.AllowedOrigins = {"chrome-extension://knldjmfmopnpolahpmmgbagdohdnhkik/"};
  manifest.AllowedExtensions = {"nm-client-conformance@example.org"};
  const std::string file =
      run.ManifestFile.empty()
          ? ParentFolder(run.Launch.Program, ThisSystem()) + "/nm_client_conformance.json"
          : run.ManifestFile;
  std::string failed;
  for (const TBrowserFamily family : {TBrowserFamily::Chromium, TBrowserFamily::Firefox}) {
    TLaunch launch = run.Launch;
    launch.Arguments = BrowserArguments(manifest, file, family, ThisSystem());
    launch.Family = family;
    const auto opened = Open(run, launch);
    std::optional<std::string> reply;
    if (opened->Session) reply = ReplyTo(*opened->Session, run.Probe);
    if (opened->Session) opened->Session->Finish();
    if (reply == run.Reply) continue;
    std::string words;
    for (const std::string& argument : launch.Arguments) words += " " + argument;
    failed = std::string(family == TBrowserFamily::Chromium ? "Chromium" : "Firefox") +
             "'s arguments (" + words.substr(1) + "), it " +
             (reply ? "answered \"" + Shown(*reply, 60) + "\"" : "did not answer");
    break;
  }
  if (!failed.empty()) {
    return Fail("started with " + failed + ": a host must take whatever arguments browsers give");
  }
  return Pass("the same reply when started with Chromium's and with Firefox's arguments");
}

// What went wrong with non-blocking pipes, or empty: the probe, then after a large message, then
// a reply larger than a pipe holds, each answered whole.
std::string NonBlockingProblem(THostSession& session, const TConformanceRun& run) {
  if (ReplyTo(session, run.Probe) != run.Reply) return "it did not answer the probe";
  const int before = session.Frames();
  if (SendLarge(session, run.Probe, KLargeSizes[1]) != TTransfer::Done ||
      session.Send(run.Probe) != TTransfer::Done || !session.WaitForReplies(before + 2) ||
      session.LastReply() != *run.Reply) {
    return "it did not answer the probe after a message of " + Bytes(KLargeSizes[1]);
  }
  const std::optional<std::string> large = ReplyTo(session, WithStrings(run.Probe, KNoWaitReply));
  if (!large || ReplyTo(session, run.Probe) != run.Reply) {
    return "its reply to the probe with strings of " + Bytes(KNoWaitReply) + " did not come whole";
  }
  return {};
}

// Never a failure: browsers hand a host blocking pipes, yet other parents may not.
TVerdict CheckNonBlocking(TConformanceRun& run) {
  if (!run.Reply) return Skip(run.NoReply);
  TLaunch launch = run.Launch;
  launch.NonBlocking = true;
  launch.Family.reset();  // (started directly, by a parent that is not a browser)
  const auto opened = Open(run, launch);
  if (!opened->Session) {
    return Skip("it cannot be started with non-blocking pipes: " + opened->Problem);
  }
  const std::string problem = NonBlockingProblem(*opened->Session, run);
  opened->Session->Finish();
  if (!problem.empty()) {
    return Note(
        "with non-blocking standard input and output " + problem + OutputFault(*opened) +
        ": a parent that is not a browser may hand a host such pipes, where a read or "
        "write that would wait fails at once (EAGAIN; Windows: ERROR_NO_DATA): wait and try again");
  }
  return Note(
      "it copes with non-blocking standard input and output: it answered the probe, after a "
      "message of " +
      Bytes(KLargeSizes[1]) + ", and with strings of " + Bytes(KNoWaitReply) + " in it");
}

const TCheck KChecks[] = {
    {"frames", CheckFrames},
    {"size", CheckSize},
    {"exit", CheckExit},
    {"flush", CheckFlush},
    {"spin", CheckSpin},
    {"leftovers", CheckLeftovers},
    {"closed-output", CheckClosedOutput},
    {"lengths-in", CheckLengthsIn},
    {"lengths-out", CheckLengthsOut},
    {"pieces", CheckPieces},
    {"large", CheckLarge},
    {"arguments", CheckArguments},
    {"non-blocking", CheckNonBlocking},
};

}  // namespace

std::span<const TCheck> ConformanceChecks() {
  return KChecks;
}
