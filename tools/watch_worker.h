#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "frame_watch.h"
#include "session_log.h"

// A relay's watch on threads of its own: the relay reads into a buffer, passes the bytes on
// and hands the buffer over, so that the log costs it a handover, not the work of a line for
// each frame. One thread frames the pieces and judges each frame's JSON, another makes their
// lines: a busy stream needs both halves of the work done at its pace. A few buffers go round;
// a relay that gets ahead waits for one to come back.
class TWatchWorker {
 public:
  TWatchWorker(TFrameWatch& watch, TSessionLog& log);
  // Finishes, as a stop if Finish was not called.
  ~TWatchWorker();
  TWatchWorker(const TWatchWorker&) = delete;
  TWatchWorker& operator=(const TWatchWorker&) = delete;

  // The buffer to read the next piece into, once the watch has one to spare.
  std::string& Buffer();
  // The first count bytes of Buffer(), read at mark, are the watch's to look at; they stay as
  // they are until the next Buffer(), so they may still be passed on meanwhile.
  void Hand(std::size_t count, const TLogMark& mark);
  // No more pieces (ended: the stream ended, at mark): returns once the watch has looked at all,
  // its lines committed.
  void Finish(bool ended, const TLogMark& mark);

 private:
  struct TPiece {
    std::string Bytes;
    std::size_t Count = 0;
    TLogMark Mark;
    TWatchNotes Notes;
  };
  // The framing thread's work, and the line-making thread's.
  void Frame();
  void Line();
  // Waits for the next piece in from (the piece done goes to to), and says whether more wait
  // behind it; false once there are none and done says no more will come.
  bool Next(std::deque<TPiece*>& from, std::vector<TPiece*>* freed, std::deque<TPiece*>* framed,
            TPiece*& piece, bool& more, const bool& done);
  void Look(TPiece& piece);

  TFrameWatch& FWatch;
  TSessionLog& FLog;
  std::vector<TPiece> FPieces;
  // Under FMonitor: the pieces free to read into, those handed over and those framed, in their
  // order, and the ends of each stage.
  TMonitor FMonitor;
  std::vector<TPiece*> FFree;
  std::deque<TPiece*> FHanded;
  std::deque<TPiece*> FFramed;
  TPiece* FReading = nullptr;  // the relay's
  bool FFraming = false;       // the framing thread has a piece
  bool FFinished = false;
  bool FFramingDone = false;
  bool FEnded = false;
  TLogMark FEndMark;
  std::optional<TThread> FFramer;
  std::optional<TThread> FLiner;
};
