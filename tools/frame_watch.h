#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "session_log.h"

// The framing of one direction of a session, read from a copy of its bytes as they pass, with a
// line in the log for each frame and for what is not one, named for what it is.
class TFrameWatch {
 public:
  TFrameWatch(TSide from, TSessionLog& log) : FFrom(from), FLog(log) {}
  // The next bytes of the stream.
  void Feed(const char* bytes, std::size_t count);
  // The stream has ended: what was left of a frame.
  void End();

 private:
  enum class TState { Length, Payload, Text, Lost };
  void Count(const char* bytes, std::size_t count);
  void Parse(const char* bytes, std::size_t count);
  void LengthDone();
  // payload: the whole payload when kept (in FPayload or where it lies in the piece).
  void PayloadDone(std::string_view payload);
  std::size_t FeedText(const char* bytes, std::size_t count);
  bool TextMode() const;
  std::string Who() const;

  TSide FFrom;
  TSessionLog& FLog;
  TState FState = TState::Length;
  std::string FHead;  // the length field so far
  std::uint32_t FLength = 0;
  std::uint32_t FLeft = 0;  // of the payload
  bool FKept = false;       // whether the payload is kept
  std::string FPayload;
  std::string FText;  // a line of text where a length belongs
  // Line feeds seen, and those after a carriage return: a 0D before every 0A is text mode.
  std::uint64_t FLineFeeds = 0;
  std::uint64_t FAfterReturn = 0;
  bool FLastReturn = false;
};
