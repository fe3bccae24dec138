#pragma once

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "session_log.h"

// A session log in a file of its own, read back once the log is closed.
class TLogFile {
 public:
  TLogFile() {
    char path[] = "/tmp/nm-log-test-XXXXXX";
    const int fd = mkstemp(path);
    if (fd >= 0) close(fd);
    FPath = path;
    std::string error;
    FLog = TSessionLog::Open(FPath, error);
  }
  ~TLogFile() { unlink(FPath.c_str()); }
  TLogFile(const TLogFile&) = delete;
  TLogFile& operator=(const TLogFile&) = delete;
  TSessionLog& Log() { return *FLog; }
  // Closes the log (its lines all written) and returns the file's text.
  std::string Close() {
    FLog.reset();
    std::ifstream in(FPath, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Closes the log and returns its lines, each without its time: {"t":"...", is cut.
  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    std::istringstream in(Close());
    for (std::string line; std::getline(in, line);) {
      const std::size_t at = line.rfind("{\"t\":\"", 0) == 0 ? line.find("\",", 6) : line.npos;
      lines.push_back(at == line.npos ? line : line.substr(at + 2));
    }
    return lines;
  }

 private:
  std::string FPath;
  std::unique_ptr<TSessionLog> FLog;
};
