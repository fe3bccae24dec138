#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>

// The recorder's log (session_log.h) read back, from bytes: nothing here touches a file.

// Prints the log's lines as readable text, one for each, led by its session's "[pid 1234]" where
// it names one, from the log's bytes as they are read: a log of any size is read in pieces.
class TLogPrinter {
 public:
  explicit TLogPrinter(std::ostream& out);
  // The next bytes of the log; false once what comes is plainly not a log (a line longer than any
  // the recorder writes, or a hundred lines in a row that are not its), which is not read on.
  bool Feed(std::string_view piece);
  // The end of the log; false, with the first in error, where lines were not the log's (the
  // rest were printed all the same).
  bool Finish(std::string& error);

 private:
  void LineDone();
  std::ostream& FOut;
  std::string FLine;
  bool FTooLong = false;
  std::size_t FNumber = 0;
  std::size_t FBad = 0;
  std::size_t FBadInARow = 0;
  bool FStopped = false;
  std::string FError;
};

// The whole of a log's text, as TLogPrinter prints it.
bool PrintLog(const std::string& text, std::ostream& out, std::string& error);
