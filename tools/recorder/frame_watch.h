#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "frame_reader.h"
#include "session_log.h"

// The framing of one direction of a session, read from a copy of its bytes as they pass, with a
// line in the log for each frame and for what is not one, named for what it is.
class TFrameWatch : private TFrameSink {
 public:
  TFrameWatch(TSide from, TSessionLog& log)
      : FFrom(from),
        FLog(log),
        FReader(from == TSide::Host ? KMaxReply : KMaxMessage, from == TSide::Host, *this) {}
  // The next bytes of the stream, their lines made now.
  void Feed(const char* bytes, std::size_t count) { FReader.Feed(bytes, count); }
  // The stream has ended: what was left of a frame.
  void End() { FReader.End(); }

 private:
  void Frame(std::uint32_t length, std::string_view payload, bool kept) override;
  void NotAFrame(TFrameFault fault, std::string_view bytes, std::uint32_t length,
                 std::uint32_t left) override;

  TSide FFrom;
  TSessionLog& FLog;
  TFrameReader FReader;
};
