#include "frame_watch.h"

#include <algorithm>
#include <cstring>

#include "frame_length.h"
#include "host_session.h"

namespace {

// The most of a line of text that is kept to be shown.
constexpr std::size_t KTextAtMost = 4096;

}  // namespace

std::string TFrameWatch::Who() const {
  return FFrom == TSide::Host ? "the host" : "the browser";
}

bool TFrameWatch::TextMode() const {
  return FFrom == TSide::Host && FLineFeeds > 0 && FAfterReturn == FLineFeeds;
}

void TFrameWatch::Count(const char* bytes, std::size_t count) {
  if (count == 0) return;
  // Line feeds are rare in frames: looked for, not walked to.
  const char* end = bytes + count;
  for (const char* p = bytes;
       (p = static_cast<const char*>(std::memchr(p, '\n', std::size_t(end - p)))); ++p) {
    ++FLineFeeds;
    if (p > bytes ? p[-1] == '\r' : FLastReturn) ++FAfterReturn;
  }
  FLastReturn = end[-1] == '\r';
}

void TFrameWatch::Feed(const char* bytes, std::size_t count) {
  if (FFrom == TSide::Host) Count(bytes, count);
  Parse(bytes, count);
}

void TFrameWatch::Parse(const char* bytes, std::size_t count) {
  while (count > 0) {
    std::size_t used = 0;
    switch (FState) {
      case TState::Length:
        used = std::min(count, 4 - FHead.size());
        FHead.append(bytes, used);
        if (FHead.size() == 4) LengthDone();
        break;
      case TState::Payload:
        used = std::min<std::size_t>(count, FLeft);
        if (FKept && FPayload.empty() && used == FLeft) {
          // A whole payload in this piece, the common case: looked at where it lies.
          FLeft = 0;
          PayloadDone(std::string_view(bytes, used));
          break;
        }
        if (FKept) FPayload.append(bytes, used);
        FLeft -= std::uint32_t(used);
        if (FLeft == 0) PayloadDone(FPayload);
        break;
      case TState::Text:
        used = FeedText(bytes, count);
        break;
      case TState::Lost:
        return;
    }
    bytes += used;
    count -= used;
  }
}

void TFrameWatch::LengthDone() {
  FLength = DecodeFrameLength(reinterpret_cast<const unsigned char*>(FHead.data()));
  const std::uint64_t limit = FFrom == TSide::Host ? KMaxReply : KMaxMessage;
  if (FLength > limit && LooksLikeText(FHead)) {
    FState = TState::Text;
    FText.clear();
    const std::string head = FHead;
    FHead.clear();
    // A short line may end inside the field: what follows it is read afresh.
    const std::size_t used = FeedText(head.data(), head.size());
    Parse(head.data() + used, head.size() - used);
    return;
  }
  if (FLength > limit) {
    FLog.NotAFrame(FFrom,
                   FFrom == TSide::Host ? "a browser refuses replies over 1 MiB: this one is " +
                                              std::to_string(FLength) + " bytes"
                                        : "a browser sends no message over 64 MiB: this one is " +
                                              std::to_string(FLength) + " bytes",
                   FHead);
  }
  FKept = FLength <= KMaxReply;
  FPayload.clear();
  FLeft = FLength;
  FState = TState::Payload;
  if (FLeft == 0) PayloadDone({});
}

void TFrameWatch::PayloadDone(std::string_view payload) {
  FState = TState::Length;
  if (FKept && TextMode() && !JSONProblem(std::string(payload)).empty()) {
    FLog.NotAFrame(FFrom,
                   "standard output is in text mode: a 0D before every 0A (on Windows: "
                   "_setmode(_fileno(stdout), _O_BINARY))",
                   FHead + std::string(payload));
    FState = TState::Lost;
  } else if (FLength <= KMaxReply || FFrom == TSide::Browser) {
    FLog.Frame(FFrom, FLength, payload, FKept);
  }
  FHead.clear();
  FPayload.clear();
}

// Takes bytes of a line of text up to its end; how many were taken.
std::size_t TFrameWatch::FeedText(const char* bytes, std::size_t count) {
  const char* end = static_cast<const char*>(std::memchr(bytes, '\n', count));
  const std::size_t used = end ? std::size_t(end - bytes) + 1 : count;
  FText.append(bytes, std::min(used, KTextAtMost - std::min(KTextAtMost, FText.size())));
  if (end) {
    std::string line = FText;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    FLog.NotAFrame(FFrom, Who() + " wrote text: '" + line + "'", FText);
    FText.clear();
    FState = TState::Length;
  }
  return used;
}

void TFrameWatch::End() {
  if (FState == TState::Length && !FHead.empty()) {
    FLog.NotAFrame(FFrom, Who() + "'s output ended inside a length field", FHead);
  } else if (FState == TState::Payload && TextMode()) {
    FLog.NotAFrame(FFrom,
                   "standard output is in text mode: a 0D before every 0A (on Windows: "
                   "_setmode(_fileno(stdout), _O_BINARY))",
                   FHead + FPayload);
  } else if (FState == TState::Payload) {
    FLog.NotAFrame(FFrom,
                   Who() + "'s output ended " + std::to_string(FLeft) + " bytes short of a " +
                       std::to_string(FLength) + "-byte frame",
                   FHead + FPayload);
  } else if (FState == TState::Text && !FText.empty()) {
    FLog.NotAFrame(FFrom, Who() + " wrote text: '" + FText + "'", FText);
  }
  FState = TState::Lost;
}
