#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The framing of one stream of a session, from its bytes as they come: whole frames, and what is
// not one, named for what it is. No I/O: the conversation, the recorder and the fuzzers feed it.

// Browsers refuse larger messages from a host, and send none larger to one.
constexpr std::uint32_t KMaxReply = 1024 * 1024;
constexpr std::size_t KMaxMessage = std::size_t(64) << 20;

// Whether bytes are printable text (tabs and line ends too): a length field that is, is more
// likely the start of a line of text, such as a log line or a banner, than a length.
bool LooksLikeText(std::string_view bytes);

enum class TFrameFault : std::uint8_t {
  TextLine,      // a line of text where a length belongs: a log line or a banner
  OverLimit,     // a length over what the other side accepts; the payload is passed over
  TextMode,      // a 0D before every 0A broke a frame: output in text mode
  NotJSON,       // a whole frame whose payload is not one JSON value (judged by the reader's user)
  EndInLength,   // the stream ended inside a length field
  EndInPayload,  // the stream ended inside a payload
};

// What a fault means, in words, for the stream of who ("the host", "the browser"); length is
// the frame's, left what was missing of it.
std::string FaultText(TFrameFault fault, std::string_view who, std::uint32_t length,
                      std::uint32_t left);

class TFrameSink {
 public:
  virtual ~TFrameSink() = default;
  // A whole frame; its payload where kept (at most KMaxReply bytes), else empty. A frame over
  // the limit comes here too once passed over, after NotAFrame has said so.
  virtual void Frame(std::uint32_t length, std::string_view payload, bool kept) = 0;
  // What is not a frame, with the bytes it is about (at most a few KiB of them); length and left
  // as for FaultText.
  virtual void NotAFrame(TFrameFault fault, std::string_view bytes, std::uint32_t length,
                         std::uint32_t left) = 0;
};

class TFrameReader {
 public:
  // limit: the longest frame the stream's reader takes; watchTextMode: judge whether the
  // stream's line ends say text mode (a host's output, which Windows may have turned so).
  TFrameReader(std::uint64_t limit, bool watchTextMode, TFrameSink& sink)
      : FLimit(limit), FWatchTextMode(watchTextMode), FSink(sink) {}
  // The next bytes of the stream.
  void Feed(const char* bytes, std::size_t count);
  // The stream has ended: what was left of a frame.
  void End();
  // Whether what came since the last frame is not one: a line of text is being read, or the
  // stream is lost.
  bool Broken() const { return FState == TState::Text || FState == TState::Lost; }

 private:
  enum class TState { Length, Payload, Text, Lost };
  void CountLineEnds(const char* bytes, std::size_t count);
  // Counts the line ends of the piece being fed up to at (a frame's end), so that a frame is
  // judged by the bytes up to it alone, wherever the stream was split; at outside the piece
  // (a length field read again as text) counts nothing.
  void CountUpTo(const char* at);
  void Parse(const char* bytes, std::size_t count);
  // The whole frames at the start of bytes, kept and within the limit, read at once rather than
  // through the states, as a busy stream's frames mostly are; how many bytes they took.
  std::size_t WholeFrames(const char* bytes, std::size_t count);
  void LengthDone();
  // payload: the whole payload when kept (in FPayload or where it lies in the piece).
  void PayloadDone(std::string_view payload);
  std::size_t FeedText(const char* bytes, std::size_t count);
  bool TextMode() const { return FLineFeeds > 0 && FAfterReturn == FLineFeeds; }
  std::string_view Head() const { return {FHead.data(), FHeadSize}; }

  std::uint64_t FLimit;
  bool FWatchTextMode;
  TFrameSink& FSink;
  TState FState = TState::Length;
  // The length field so far, in place: a string would cost an append for every frame.
  std::array<char, 4> FHead{};
  std::size_t FHeadSize = 0;
  std::uint32_t FLength = 0;
  std::uint32_t FLeft = 0;  // of the payload
  bool FKept = false;
  std::string FPayload;
  std::string FText;  // a line of text where a length belongs
  // Line feeds seen, and those after a carriage return: a 0D before every 0A is text mode.
  std::uint64_t FLineFeeds = 0;
  std::uint64_t FAfterReturn = 0;
  bool FLastReturn = false;
  // The piece being fed, and how far its line ends are counted.
  std::uintptr_t FPieceEnd = 0;
  const char* FCounted = nullptr;
  const char* FFrameEnd = nullptr;  // where the frame being finished ends
};
