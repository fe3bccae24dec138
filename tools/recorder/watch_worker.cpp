#include "watch_worker.h"

namespace {

// Six pieces of a read each: enough for the watch to keep up with a busy stream in turns, few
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
  FThread.emplace([this] { Run(); });
}

TWatchWorker::~TWatchWorker() {
  if (!FFinished) Finish(false, FLog.Mark());
}

std::string& TWatchWorker::Buffer() {
  if (FReading) return FReading->Bytes;
  TLocked lock(FMonitor);
  while (FFree.empty()) {
    FRelayWaits = true;
    FMonitor.Wait(std::nullopt);
  }
  FRelayWaits = false;
  FReading = FFree.back();
  FFree.pop_back();
  return FReading->Bytes;
}

void TWatchWorker::Hand(std::size_t count, const TLogMark& mark) {
  Buffer();
  FReading->Count = count;
  FReading->Mark = mark;
  bool here = false;
  {
    TLocked lock(FMonitor);
    // A small piece while the watch is idle, as one message at a time is, is looked at here: to
    // wake the thread for it would cost more than the look.
    here = count <= KLookHereAtMost && FHanded.empty() && !FLooking;
    if (!here) {
      FHanded.push_back(FReading);
      if (FWatchWaits) FMonitor.NotifyAll();
    }
  }
  if (here) {
    Look(*FReading, 0);
  } else {
    FReading = nullptr;
  }
}

void TWatchWorker::Look(const TPiece& piece, std::size_t writeAtLeast) {
  FLog.Begin(piece.Mark);
  FWatch.Feed(piece.Bytes.data(), piece.Count);
  FLog.Commit();
  FLog.Flush(writeAtLeast);
}

void TWatchWorker::Finish(bool ended, const TLogMark& mark) {
  {
    TLocked lock(FMonitor);
    FFinished = true;
    FEnded = ended;
    FEndMark = mark;
    FMonitor.NotifyAll();
  }
  FThread->Join();
}

bool TWatchWorker::Next(TPiece*& piece, bool& more) {
  TLocked lock(FMonitor);
  if (piece) {
    FFree.push_back(piece);
    if (FRelayWaits) FMonitor.NotifyAll();
  }
  piece = nullptr;
  FLooking = false;
  while (FHanded.empty() && !FFinished) {
    FWatchWaits = true;
    FMonitor.Wait(std::nullopt);
  }
  FWatchWaits = false;
  if (!FHanded.empty()) {
    piece = FHanded.front();
    FHanded.pop_front();
    FLooking = true;
  }
  more = !FHanded.empty();
  return piece != nullptr;
}

void TWatchWorker::Run() {
  TPiece* piece = nullptr;
  bool more = false;
  while (Next(piece, more)) Look(*piece, more ? KWriteAtLeast : 0);
  // Every piece was looked at before the end was: the end's lines come last.
  FLog.Begin(FEndMark);
  if (FEnded) FWatch.End();
  FLog.Commit();
  FLog.Flush();
}
