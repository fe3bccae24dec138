#pragma once

#include <string>
#include <vector>

// The recorder that a tapped manifest starts in place of the host: it starts the host with the
// browser's arguments, passes every byte both ways as it comes, and writes the session to a log
// (session_log.h): each frame, the host's standard error (also passed on), how it ended and who
// closed first.

// Records one session of the host that command starts (its program and the browser's arguments)
// into the log at logFile; the host's exit status (128 + the signal that ended it), or 2 if it
// cannot be started.
int RecordSession(const std::string& logFile, const std::vector<std::string>& command);
