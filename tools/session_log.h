#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

#include "child_process.h"

// The recorder's log: one JSON object a line (JSON lines, as jq reads them), appended to a file,
// and the same lines as readable text (--read-log).

// Who wrote what passed.
enum class TSide { Browser, Host };

class TSessionLog {
 public:
  // Appends to the file at path, never through a link; empty, with why in error, if it cannot.
  static std::unique_ptr<TSessionLog> Open(const std::string& path, std::string& error);
  ~TSessionLog();
  TSessionLog(const TSessionLog&) = delete;
  TSessionLog& operator=(const TSessionLog&) = delete;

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
  // Puts the lines that this thread has made in the log's order, after those committed before;
  // each line above is held by its thread until then or until enough are held.
  void Commit();
  // Commits, then writes the lines committed so far (an event's line is written at once).
  void Flush();

 private:
  explicit TSessionLog(std::intptr_t file) : FFile(file) {}
  void Add(const std::string& line);
  std::intptr_t FFile;
  TMonitor FMonitor;
  std::string FCommitted;
};

// A JSON string literal of text, which need not be UTF-8: other bytes become U+FFFD.
std::string JSONText(std::string_view text);

// Prints the log's lines as readable text, one for each; false, with the line in error, at the
// first line that is not one of the log's.
bool PrintLog(const std::string& text, std::ostream& out, std::string& error);
