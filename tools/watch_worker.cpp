#include "watch_worker.h"

namespace {

// Six pieces of a read each: enough for both stages to keep up with a busy stream in turns, few
// enough that a watch behind holds little.
constexpr std::size_t KPieces = 6;
constexpr std::size_t KPieceBytes = 65536;
// A piece this small is looked at by the relay itself when the watch is idle.
constexpr std::size_t KLookHereAtMost = 4096;
// While pieces wait, lines are written once this much is held; else at once.
constexpr std::size_t KWriteAtLeast = std::size_t(256) << 10;

}  // namespace

TWatchWorker::TWatchWorker(TFrameWatch& watch, TSessionLog& log)
    : FWatch(watch), FLog(log), FPieces(KPieces) {
  for (TPiece& piece : FPieces) {
    piece.Bytes.resize(KPieceBytes);
    FFree.push_back(&piece);
  }
  FFramer.emplace([this] { Frame(); });
  FLiner.emplace([this] { Line(); });
}

TWatchWorker::~TWatchWorker() {
  if (!FFinished) Finish(false, FLog.Mark());
}

std::string& TWatchWorker::Buffer() {
  if (FReading) return FReading->Bytes;
  FMonitor.Lock();
  while (FFree.empty()) FMonitor.Wait(std::nullopt);
  FReading = FFree.back();
  FFree.pop_back();
  FMonitor.Unlock();
  return FReading->Bytes;
}

void TWatchWorker::Hand(std::size_t count, const TLogMark& mark) {
  Buffer();
  FReading->Count = count;
  FReading->Mark = mark;
  FMonitor.Lock();
  // A small piece while the framing is idle, as one message at a time is, is looked at here: to
  // wake the threads for it would cost more than the look.
  const bool here = count <= KLookHereAtMost && FHanded.empty() && !FFraming;
  if (!here) {
    FHanded.push_back(FReading);
    FMonitor.NotifyAll();
  }
  FMonitor.Unlock();
  if (here) {
    Look(*FReading);
  } else {
    FReading = nullptr;
  }
}

void TWatchWorker::Look(TPiece& piece) {
  FLog.Begin(piece.Mark);
  FWatch.Feed(piece.Bytes.data(), piece.Count);
  FLog.Commit();
  FLog.Flush();
}

void TWatchWorker::Finish(bool ended, const TLogMark& mark) {
  FMonitor.Lock();
  FFinished = true;
  FEnded = ended;
  FEndMark = mark;
  FMonitor.NotifyAll();
  FMonitor.Unlock();
  FFramer->Join();
  FLiner->Join();
}

bool TWatchWorker::Next(std::deque<TPiece*>& from, std::vector<TPiece*>* freed,
                        std::deque<TPiece*>* framed, TPiece*& piece, bool& more, const bool& done) {
  FMonitor.Lock();
  if (piece) {
    if (freed) freed->push_back(piece);
    if (framed) framed->push_back(piece);
  }
  piece = nullptr;
  if (framed) FFraming = false;
  FMonitor.NotifyAll();
  while (from.empty() && !done) FMonitor.Wait(std::nullopt);
  if (!from.empty()) {
    piece = from.front();
    from.pop_front();
    if (framed) FFraming = true;
  }
  more = !from.empty();
  FMonitor.Unlock();
  return piece != nullptr;
}

void TWatchWorker::Frame() {
  TPiece* piece = nullptr;
  bool more = false;
  while (Next(FHanded, nullptr, &FFramed, piece, more, FFinished)) {
    FWatch.Note(piece->Bytes.data(), piece->Count, piece->Notes);
  }
  // Every piece was framed before the end was: what the end leaves comes last.
  FLog.Begin(FEndMark);
  if (FEnded) FWatch.End();
  FLog.Commit();
  FMonitor.Lock();
  FFramingDone = true;
  FMonitor.NotifyAll();
  FMonitor.Unlock();
}

void TWatchWorker::Line() {
  TPiece* piece = nullptr;
  bool more = false;
  while (Next(FFramed, &FFree, nullptr, piece, more, FFramingDone)) {
    FLog.Begin(piece->Mark);
    FWatch.Lines(piece->Notes);
    FLog.Commit();
    FLog.Flush(more ? KWriteAtLeast : 0);
  }
  FLog.Flush();
}
