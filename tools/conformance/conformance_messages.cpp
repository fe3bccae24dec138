#include <array>

#include "conformance_exchange.h"
#include "conformance_parts.h"
#include "conformance_probes.h"
#include "conformance_words.h"
#include "frame_length.h"
#include "pipe.h"

namespace {

// Lengths whose bytes hold 0A, 0D or 1A, which text-mode input and output change (0A becomes
// 0D 0A on the way out, 0D 0A becomes 0A on the way in, and 1A ends the input), and 80 and
// above, which a reader of UTF-8 text refuses.
constexpr std::array<std::size_t, 11> KTextModeLengths = {10,   13,   26,   128,    195,     266,
                                                          2570, 2573, 6682, 0x80FF, 0x0A0A0A};
constexpr std::array<std::size_t, 3> KLargeSizes = {std::size_t(1) << 20, std::size_t(4) << 20,
                                                    KMaxMessage};
constexpr int KManyFrames = 20;
// Text beyond ASCII, a character beyond the BMP among it, short and about 150 characters long.
const std::string KText = "caf\xC3\xA9 \xE2\x98\x83 \xF0\x9D\x84\x9E \xC3\xBC";

const std::string KGarbled = BothSay(TBrowserMessage::CommunicationError);
const std::string KExited = ExitedSay();

// The length field of a frame of length bytes, in hex.
std::string LengthField(std::size_t length) {
  const std::array<char, 4> bytes = EncodeFrameLength(std::uint32_t(length));
  return Field(std::string_view(bytes.data(), bytes.size()));
}

bool OneShot(const TConformanceRun& run) {
  return run.Shape && run.Shape->OneShot;
}

// The host's answer to message, and after it (a host that stays) to the probe; what went wrong,
// or empty.
std::string AnswersAfter(TExchange& exchange, const TConformanceRun& run,
                         const std::string& message, const std::string& label) {
  const TAnswered answered = exchange.AskOther(message, label);
  if (!answered.Sent) return "it no longer read its input";
  if (!exchange.OutputFault().empty()) return "its answer was not a frame";
  // A host need not answer every message, but one that stays must answer the probe after it.
  if (OneShot(run)) return answered.Frames.empty() ? "it did not answer" : "";
  if (exchange.Ask(Whole(run.Probe()), "the probe after " + label).Matched) return {};
  return exchange.Gone() ? "it ended before it answered the probe after it"
                         : "it did not answer the probe after it as before";
}

}  // namespace

TVerdict CheckText(TConformanceRun& run) {
  if (!run.Shape) return Skip(run.NoShape);
  if (!HasStrings(run.Probe())) return Skip("the probe has no string to carry text");
  TExchange exchange(run, run.Launch, "text");
  std::string longer;
  while (longer.size() < 150) longer += KText + " ";
  for (const std::string& text : {KText, longer}) {
    const std::string label = "the probe with " + std::to_string(text.size()) + " bytes of text";
    const std::string problem = AnswersAfter(exchange, run, WithText(run.Probe(), text), label);
    if (problem.empty()) continue;
    const std::string fault = exchange.OutputFault();
    return Fail((fault.empty() ? std::string() : GarbledSay(exchange.Finish().Record)) + "with \"" +
                text + "\" in its strings, " + problem + fault +
                ": read and write bytes, not characters (a length counts UTF-8 bytes: Node's "
                "Buffer.byteLength, not string.length; Python's sys.stdin.buffer, not sys.stdin)");
  }
  return Pass(
      "it answered the probe with text beyond ASCII and the BMP in its strings, "
      "and the probe after it as before");
}

TVerdict CheckLengthsIn(TConformanceRun& run) {
  if (!run.Shape) return Skip(run.NoShape);
  TExchange exchange(run, run.Launch, "lengths-in");
  std::string tried;
  for (const std::size_t length : KTextModeLengths) {
    const bool probe = length >= run.Probe().size();
    // A message that is not the probe is followed by the probe; a one-shot host takes one.
    if (!probe && OneShot(run)) continue;
    const std::string label = "a message of " + Bytes(length);
    const TAnswered answered =
        probe ? exchange.Ask(Whole(PaddedTo(run.Probe(), length)), label)
              : exchange.Ask({Frame(PaddedTo(run.Probe(), length)) + Frame(run.Probe())}, label);
    if (!answered.Matched) {
      return Fail(KGarbled + "after a message of " + Bytes(length) + " (length field " +
                  LengthField(length) + ") " +
                  (exchange.Gone() ? "it ended" : "it did not answer the probe as before") +
                  exchange.EndFault() +
                  ": read standard input in binary mode, as bytes (Windows text mode turns 0D 0A "
                  "into 0A and ends at 1A; a UTF-8 text reader refuses bytes of 80 and above)");
    }
    tried += (tried.empty() ? "" : ", ") + std::to_string(length);
  }
  return Pass("messages of " + tried + " bytes were read right");
}

namespace {

// The size of the last frame of the answer to the probe with strings of letters: none if what
// came was not frames, 0 if nothing came.
std::optional<std::size_t> ReplySize(TExchange& exchange, const TConformanceRun& run,
                                     std::size_t letters) {
  const TAnswered answered =
      exchange.AskOther(WithStrings(run.Probe(), letters),
                        "the probe with strings of " + std::to_string(letters) + " letters");
  if (!exchange.OutputFault().empty()) return std::nullopt;
  return answered.Frames.empty() ? 0 : answered.Frames.back().size();
}

}  // namespace

TVerdict CheckLengthsOut(TConformanceRun& run) {
  if (!run.Shape) return Skip(run.NoShape);
  if (!HasStrings(run.Probe())) return Skip("the probe has no string to steer its answer's length");
  TExchange exchange(run, run.Launch, "lengths-out");
  // How its replies grow with the probe's strings: from strings of 8 and of 16 letters.
  const std::optional<std::size_t> at8 = ReplySize(exchange, run, 8);
  const std::optional<std::size_t> at16 = at8 ? ReplySize(exchange, run, 16) : std::nullopt;
  if (!at16) {
    return Fail(KGarbled + "it did not answer the probe with other strings" + exchange.EndFault());
  }
  const auto r8 = static_cast<long long>(*at8), r16 = static_cast<long long>(*at16);
  if (r8 == 0 || r16 <= r8 || (r16 - r8) % 8 != 0) {
    return Pass(
        "its answers do not grow a byte per letter of the probe's strings (or do not "
        "come), so no reply length could be steered");
  }
  const long long perLetter = (r16 - r8) / 8, base = r8 - 8 * perLetter;
  std::string tried;
  for (const std::size_t length : KTextModeLengths) {
    const auto target = static_cast<long long>(length);
    if (target < base || (target - base) % perLetter != 0) continue;
    const std::optional<std::size_t> size =
        ReplySize(exchange, run, std::size_t((target - base) / perLetter));
    if (!size || *size == 0) {
      return Fail(KGarbled + "its reply of " + Bytes(length) + " (length field " +
                  LengthField(length) + ") did not come as a frame" + exchange.EndFault());
    }
    if (*size == length) tried += (tried.empty() ? "" : ", ") + std::to_string(length);
  }
  if (tried.empty()) return Skip("no reply length with 0A, 0D or 1A bytes could be steered");
  return Pass("replies of " + tried + " bytes came as frames");
}

TVerdict CheckPieces(TConformanceRun& run) {
  if (!run.Shape) return Skip(run.NoShape);
  TExchange exchange(run, run.Launch, "pieces");
  const std::string frame = Frame(run.Probe());
  // Whole first, so that the host has started and waits on its input when the bytes come one
  // per write, apart enough that each comes to it on its own.
  exchange.Ask(Whole(run.Probe()), "the probe");
  std::vector<std::string> bytes;
  for (const char byte : frame) bytes.emplace_back(1, byte);
  std::string failed;
  if (!exchange.Ask(bytes, "the probe one byte per write", 2).Matched) {
    failed = "one byte per write";
  } else if (!OneShot(run)) {
    std::string many;
    for (int i = 0; i < KManyFrames; ++i) many += frame;
    const std::string label = std::to_string(KManyFrames) + " probes in one write";
    if (!exchange.Ask({many}, label, 0, KManyFrames).Matched) failed = label;
  }
  if (!failed.empty()) {
    return Fail(KGarbled + "its answers differed from its answer to the probe when it came " +
                failed + exchange.EndFault() +
                ": a host must gather a frame over several reads, and take several from one");
  }
  return Pass(OneShot(run) ? "the same answer for the probe whole and one byte per write"
                           : "the same answers for the probe whole, one byte per write, and " +
                                 std::to_string(KManyFrames) + " probes in one write");
}

TVerdict CheckLarge(TConformanceRun& run) {
  if (!run.Shape) return Skip(run.NoShape);
  TExchange exchange(run, run.Launch, "large");
  for (const std::size_t size : KLargeSizes) {
    THostSession* session = exchange.Session();
    if (!session) return Skip("the host cannot be started");
    exchange.Used();
    const std::string label = "a message of " + Bytes(size);
    const int before = session->Frames();
    const bool sent = SendLarge(*session, run.Probe(), size, label) == TTransfer::Done;
    bool ok = false;
    if (OneShot(run)) {
      ok = sent && session->WaitForReplies(before + 1) && exchange.OutputFault().empty();
    } else {
      ok = sent && exchange.Ask(Whole(run.Probe()), "the probe after " + label).Matched;
    }
    if (!ok) {
      const bool gone = exchange.Gone();
      return Fail((gone ? KExited : std::string()) + "after a message of " + Bytes(size) +
                  ", the host " + (gone ? "ended" : "did not answer") + exchange.EndFault() +
                  "; browsers send up to 64 MiB" + ErrorsClause(exchange.Finish().Record));
    }
  }
  return Pass(OneShot(run) ? "it answered messages of 1, 4 and 64 MiB"
                           : "it answered the probe after messages of 1, 4 and 64 MiB");
}
