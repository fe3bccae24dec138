#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "line_buffer.h"
#include "thread.h"

// The recorder's log: one JSON object a line (JSON lines, as jq reads them), appended to a file,
// and the same lines as readable text (--read-log). Sessions that overlap append to the same
// log (Chromium starts a host for each message sent on its own), so each line names its session
// by the host's process ID.

// Who wrote what passed.
enum class TSide { Browser, Host };

// A place in the log: the order and time of a read, so that lines made of its bytes later, on
// any thread, keep the order in which the bytes came.
struct TLogMark {
  std::uint64_t Order = 0;
  std::chrono::system_clock::time_point Time;
};

class TSessionLog {
 public:
  // Appends to the file at path, never through a link; empty, with why in error, if it cannot.
  static std::unique_ptr<TSessionLog> Open(const std::string& path, std::string& error);
  // A log that keeps nothing, for a session that must go on unrecorded.
  static std::unique_ptr<TSessionLog> Discarding();
  ~TSessionLog();
  TSessionLog(const TSessionLog&) = delete;
  TSessionLog& operator=(const TSessionLog&) = delete;

  // Every line from now on names the session id (the host's process ID). Before any other
  // thread makes lines.
  void NameSession(std::uint64_t id);
  // The next place in the log, now: taken as bytes are read. Each is committed once (Commit),
  // or the lines after it wait.
  TLogMark Mark();
  // The lines this thread makes next are about the bytes read at mark, and go there.
  void Begin(const TLogMark& mark);
  // A whole frame of length from side, its payload as JSON where it is JSON, else in hex; kept
  // false: the payload was too large to be kept, only its length is written.
  void Frame(TSide from, std::uint64_t length, std::string_view payload, bool kept);
  // What passed from side that is not a frame, in words, with the bytes it is about in hex.
  void NotAFrame(TSide from, const std::string& what, std::string_view bytes);
  // A line of the host's standard error.
  void Errors(std::string_view text);
  // An event of the session: its name, what it was in words, and more members as JSON text
  // (",\"exit\":0"), or none.
  void Event(const std::string& name, const std::string& what, const std::string& members = {});
  // Puts the lines this thread has made since Begin at their place.
  void Commit();
  // Has the lines committed so far whose places are all reached written soon, on the log's own
  // thread, once there are at least atLeast bytes of them (an event's are written at once). A
  // caller far ahead of the file waits for it.
  void Flush(std::size_t atLeast = 0);

 private:
  explicit TSessionLog(std::intptr_t file);
  void Add(const std::string& line);
  // (Under FMonitor.) lines put after those committed, and emptied.
  void Put(TLineBuffer& lines);
  // Writes the lines committed so far, on the caller's thread.
  void WriteCommitted();
  void WriteInTurn();
  // The start of a frame's line from side, up to its length, at this thread's time.
  std::string_view FrameHead(TSide from) const;
  std::string_view NewFrameHead(TSide from) const;  // made afresh for this thread's time
  // A kept frame's line whose payload is not JSON.
  void NotJSON(TSide from, std::uint64_t length, std::string_view payload,
               const std::string& problem);
  std::intptr_t FFile;
  std::string FSession;   // ",\"session\":1234", or empty before the host has started
  std::uint64_t FNaming;  // which naming FSession is, of all logs
  TMonitor FMonitor;
  // The next mark's order, taken without a lock: a relay takes one for every read.
  std::atomic<std::uint64_t> FMarked{0};
  // Under FMonitor: the first order not yet in FCommitted, and the lines committed out of
  // order, until those before them are.
  std::uint64_t FReached = 0;
  std::map<std::uint64_t, TLineBuffer> FWaiting;
  std::vector<TLineBuffer> FSpare;  // emptied buffers, to be used again
  // The lines committed and not yet written, in buffers as they were made: a busy piece's are
  // passed on whole, not copied.
  std::vector<TLineBuffer> FCommitted;
  std::size_t FCommittedBytes = 0;
  bool FWriteWanted = false;
  bool FWriterBusy = false;
  bool FWriterWaits = false;
  bool FRoomWanted = false;
  bool FStopping = false;
  TMonitor FWriting;
  std::vector<TLineBuffer> FWritten;  // under FWriting: the lines being written
  // Writes what is committed while the lines go on being made: a thread that made lines and
  // wrote them in turn would keep the relay behind it waiting for the file.
  std::optional<TThread> FWriter;
};

// A JSON string literal of text, which need not be UTF-8: other bytes become U+FFFD.
std::string JSONText(std::string_view text);
