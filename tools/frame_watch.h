#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frame_reader.h"
#include "session_log.h"

// What the watch found in a piece of a stream, for its lines to be made later, on another
// thread: each frame judged JSON or not, and what was not a frame. What lies in the piece is
// pointed at; what does not (a frame begun in an earlier piece) is copied.
struct TWatchNotes {
  enum class TKind : std::uint8_t { JSON, NotJSON, NotKept, NotAFrame };
  struct TNote {
    TKind Kind = TKind::JSON;
    bool Copied = false;  // the bytes are in Copies, else in the piece
    std::uint32_t Length = 0;
    std::size_t Offset = 0;
    std::size_t Size = 0;
    std::string What;  // what is not a frame, in words
  };
  const char* Piece = nullptr;
  std::size_t Count = 0;
  std::vector<TNote> Notes;
  std::string Copies;

  // The bytes a note is about.
  std::string_view Bytes(const TNote& note) const {
    return {(note.Copied ? Copies.data() : Piece) + note.Offset, note.Size};
  }
};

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
  // The next bytes of the stream, what is in them put in notes (emptied first) instead, for
  // Lines; the bytes must stay as they are until then.
  void Note(const char* bytes, std::size_t count, TWatchNotes& notes);
  // The lines of what Note found, at this thread's place in the log.
  void Lines(const TWatchNotes& notes);
  // The stream has ended: what was left of a frame.
  void End() { FReader.End(); }

 private:
  void Frame(std::uint32_t length, std::string_view payload, bool kept) override;
  void NotAFrame(TFrameFault fault, std::string_view bytes, std::uint32_t length,
                 std::uint32_t left) override;
  // Where bytes are for a note: in the piece noted, or copied.
  void Place(TWatchNotes::TNote& note, std::string_view bytes);

  TSide FFrom;
  TSessionLog& FLog;
  TFrameReader FReader;
  TWatchNotes* FNotes = nullptr;  // while Note reads
};
