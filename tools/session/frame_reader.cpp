#include "frame_reader.h"

#include <algorithm>
#include <cstring>

#include "frame_length.h"
#include "json_reader.h"

namespace {

// The most of a line of text that is kept to be shown.
constexpr std::size_t KTextAtMost = 4096;

}  // namespace

bool LooksLikeText(std::string_view bytes) {
  for (const char byte : bytes) {
    const auto c = static_cast<unsigned char>(byte);
    if ((c < 0x20 || c >= 0x7F) && c != '\t' && c != '\r' && c != '\n') return false;
  }
  return true;
}

std::string FaultText(TFrameFault fault, std::string_view who, std::uint32_t length,
                      std::uint32_t left) {
  const std::string w(who);
  switch (fault) {
    case TFrameFault::TextLine:
      return w + " wrote something that is not a frame";
    case TFrameFault::OverLimit:
      return w == "the browser" ? "a browser sends no message over 64 MiB: this one is " +
                                      std::to_string(length) + " bytes"
                                : "a browser refuses replies over 1 MiB: this one is " +
                                      std::to_string(length) + " bytes";
    case TFrameFault::TextMode:
      return "standard output is in text mode: a 0D before every 0A (on Windows: "
             "_setmode(_fileno(stdout), _O_BINARY))";
    case TFrameFault::NotJSON:
      return w + " sent a frame that is not JSON";
    case TFrameFault::EndInLength:
      return w + "'s output ended inside a length field";
    case TFrameFault::EndInPayload:
      return w + "'s output ended " + std::to_string(left) + " bytes short of a " +
             std::to_string(length) + "-byte frame";
  }
  return {};
}

void TFrameReader::CountLineEnds(const char* bytes, std::size_t count) {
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

void TFrameReader::CountUpTo(const char* at) {
  const auto here = reinterpret_cast<std::uintptr_t>(at);
  const auto counted = reinterpret_cast<std::uintptr_t>(FCounted);
  if (!FWatchTextMode || FCounted == nullptr || here <= counted || here > FPieceEnd) return;
  CountLineEnds(FCounted, here - counted);
  FCounted = at;
}

void TFrameReader::Feed(const char* bytes, std::size_t count) {
  FCounted = bytes;
  FPieceEnd = reinterpret_cast<std::uintptr_t>(bytes + count);
  Parse(bytes, count);
  CountUpTo(bytes + count);
  FCounted = nullptr;
}

void TFrameReader::Parse(const char* bytes, std::size_t count) {
  while (count > 0) {
    std::size_t used = 0;
    switch (FState) {
      case TState::Length:
        if (FHeadSize == 0 && (used = WholeFrames(bytes, count)) > 0) break;
        used = std::min(count, FHead.size() - FHeadSize);
        // A whole field, the common case, copied at a size known here.
        if (used == FHead.size()) {
          std::memcpy(FHead.data(), bytes, FHead.size());
        } else {
          std::memcpy(FHead.data() + FHeadSize, bytes, used);
        }
        FHeadSize += used;
        FFrameEnd = bytes + used;
        if (FHeadSize == FHead.size()) LengthDone();
        break;
      case TState::Payload:
        used = std::min<std::size_t>(count, FLeft);
        if (FKept && FPayload.empty() && used == FLeft) {
          // A whole payload in this piece, the common case: looked at where it lies.
          FLeft = 0;
          FFrameEnd = bytes + used;
          PayloadDone(std::string_view(bytes, used));
          break;
        }
        if (FKept) FPayload.append(bytes, used);
        FLeft -= std::uint32_t(used);
        FFrameEnd = bytes + used;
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

std::size_t TFrameReader::WholeFrames(const char* bytes, std::size_t count) {
  std::size_t used = 0;
  while (FState == TState::Length && count - used >= FHead.size()) {
    const char* field = bytes + used;
    const std::uint32_t length = DecodeFrameLength(reinterpret_cast<const unsigned char*>(field));
    if (length > FLimit || length > KMaxReply || count - used - FHead.size() < length) break;
    std::memcpy(FHead.data(), field, FHead.size());
    FHeadSize = FHead.size();
    FLength = length;
    FLeft = 0;
    FKept = true;
    used += FHead.size() + length;
    FFrameEnd = bytes + used;
    PayloadDone(std::string_view(field + FHead.size(), length));
  }
  return used;
}

void TFrameReader::LengthDone() {
  FLength = DecodeFrameLength(reinterpret_cast<const unsigned char*>(FHead.data()));
  if (FLength > FLimit && LooksLikeText(Head())) {
    FState = TState::Text;
    FText.clear();
    const std::string head(Head());
    FHeadSize = 0;
    // A short line may end inside the field: what follows it is read afresh.
    const std::size_t used = FeedText(head.data(), head.size());
    Parse(head.data() + used, head.size() - used);
    return;
  }
  if (FLength > FLimit) FSink.NotAFrame(TFrameFault::OverLimit, Head(), FLength, FLength);
  FKept = FLength <= KMaxReply;
  FPayload.clear();
  FLeft = FLength;
  FState = TState::Payload;
  if (FLeft == 0) PayloadDone({});
}

void TFrameReader::PayloadDone(std::string_view payload) {
  FState = TState::Length;
  const bool over = FLength > FLimit;  // (said at its length; its length alone is told now)
  CountUpTo(FFrameEnd);
  // A frame that text mode broke is not JSON, and nothing after it can be found again.
  if (FKept && FWatchTextMode && TextMode() && !over && !IsJSONDocument(payload)) {
    FSink.NotAFrame(TFrameFault::TextMode, std::string(Head()) + std::string(payload), FLength, 0);
    FState = TState::Lost;
  } else {
    FSink.Frame(FLength, payload, FKept);
  }
  FHeadSize = 0;
  FPayload.clear();
}

// Takes bytes of a line of text up to its end; how many were taken.
std::size_t TFrameReader::FeedText(const char* bytes, std::size_t count) {
  const char* end = static_cast<const char*>(std::memchr(bytes, '\n', count));
  const std::size_t used = end ? std::size_t(end - bytes) + 1 : count;
  FText.append(bytes, std::min(used, KTextAtMost - std::min(KTextAtMost, FText.size())));
  if (end) {
    FSink.NotAFrame(TFrameFault::TextLine, FText, 0, 0);
    FText.clear();
    FState = TState::Length;
  }
  return used;
}

void TFrameReader::End() {
  if (FState == TState::Length && FHeadSize > 0) {
    FSink.NotAFrame(TFrameFault::EndInLength, Head(), 0, 0);
  } else if (FState == TState::Payload && FWatchTextMode && TextMode()) {
    FSink.NotAFrame(TFrameFault::TextMode, std::string(Head()) + FPayload, FLength, FLeft);
  } else if (FState == TState::Payload) {
    FSink.NotAFrame(TFrameFault::EndInPayload, std::string(Head()) + FPayload, FLength, FLeft);
  } else if (FState == TState::Text && !FText.empty()) {
    FSink.NotAFrame(TFrameFault::TextLine, FText, 0, 0);
  }
  FState = TState::Lost;
}
