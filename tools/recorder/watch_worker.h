#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "frame_watch.h"
#include "session_log.h"
#include "thread.h"

// A relay's watch on a thread of its own: the relay reads into a buffer, passes the bytes on
// and hands the buffer over, so that the log costs it a handover, not the work of a line for
// each frame. The thread frames each piece, judges its frames' JSON and makes their lines in
// one pass: split over two threads, the work cost more in handovers and wake-ups than it
// gained. A few buffers go round; a relay that gets ahead waits for one to come back.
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
  };
  void Run();
  // Waits for the next piece handed over (the piece done is freed), and says whether more wait
  // behind it; false once there are none and no more will come.
  bool Next(TPiece*& piece, bool& more);
  void Look(const TPiece& piece, std::size_t writeAtLeast);

  TFrameWatch& FWatch;
  TSessionLog& FLog;
  std::vector<TPiece> FPieces;
  // Under FMonitor: the pieces free to read into and those handed over, in their order, and
  // who waits: each side wakes the other only when it sleeps, as a wake-up costs a system call
  // even with no one to wake.
  TMonitor FMonitor;
  std::vector<TPiece*> FFree;
  std::deque<TPiece*> FHanded;
  TPiece* FReading = nullptr;  // the relay's
  bool FLooking = false;       // the watch's thread has a piece
  bool FRelayWaits = false;
  bool FWatchWaits = false;
  bool FFinished = false;
  bool FEnded = false;
  TLogMark FEndMark;
  std::optional<TThread> FThread;
};
