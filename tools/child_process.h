#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// What nm-client needs from the OS to run a host: a child process with pipes for its standard
// input and output, waits with time limits, and the file checks a browser makes. One
// implementation per OS (child_process_posix.cpp).

struct TChild {
  int Pid = -1;
  int Input = -1;   // written by us, the child's standard input
  int Output = -1;  // read by us, the child's standard output
};

// Starts program (an absolute path) with arguments (not counting argv[0], which is program)
// in folder, with pipes for its standard input and output; standard error is shared. Empty,
// with why in error, if it cannot be started.
std::optional<TChild> StartChild(const std::string& program,
                                 const std::vector<std::string>& arguments,
                                 const std::string& folder, std::string& error);

// Whether all of bytes could be written (false once the reader has gone).
bool WriteAll(int handle, const std::string& bytes);

// Up to count bytes; 0 at the end of the stream.
std::size_t ReadSome(int handle, char* buffer, std::size_t count);

// Whether handle has something to read (or has ended) within milliseconds.
bool WaitReadable(int handle, int milliseconds);

void CloseHandle(int handle);

struct TChildEnd {
  bool Ended = false;   // false: still running when the wait gave up
  int ExitStatus = -1;  // when it exited
  int Signal = 0;       // when a signal ended it
};

// Waits for the child to end, at most milliseconds (negative: as long as it takes).
TChildEnd WaitForChild(int pid, int milliseconds);

void KillChild(int pid);

// A write to a pipe whose reader has gone fails instead of ending this process.
void IgnoreBrokenPipes();

// The path with every symbolic link and . or .. resolved; empty if it does not exist.
std::string ResolvedPath(const std::string& path);

// Why a browser could not start the program at path, or empty: it must be a file with execute
// permission, and every folder above it searchable. For every user (forEveryone), by others;
// else by this process's user, judged by the permission bits (root passes every access check,
// yet the browser it starts a host for need not).
std::string WhyNotRunnable(const std::string& path, bool forEveryone);

// The whole text of the file, or empty with why in error.
std::optional<std::string> ReadWholeFile(const std::string& path, std::string& error);
