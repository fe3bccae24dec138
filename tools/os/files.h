#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The file checks a browser makes before it starts a host, and whole reads of files. One
// implementation per OS (files_posix.cpp, files_win32.cpp; the reads and OpenForAppending in
// safe_file_*.cpp).

// Opens the file at path to append to, creating it (mode 0600) if missing, never through a link
// and only if it is a regular file of this user's (POSIX); -1, with why in error, if it cannot.
std::intptr_t OpenForAppending(const std::string& path, std::string& error);

// The path made absolute as written, its links not followed (a relative path from the working
// folder).
std::string AbsolutePath(const std::string& path);

// The path made absolute (on Linux and macOS with every symbolic link and . or .. resolved);
// empty, with why in error, if it does not exist.
std::string ResolvedPath(const std::string& path, std::string& error);

// Why a browser could not start the program at path, or empty: it must be a file (on Linux and
// macOS with execute permission, and every folder above it searchable). For every user
// (forEveryone), by others; else by this process's user, judged by the permission bits (root
// passes every access check, yet the browser it starts a host for need not).
std::string WhyNotRunnable(const std::string& path, bool forEveryone);

// Whether something is at path (links followed), as a browser looks before it starts a host.
bool PathExists(const std::string& path);

// Why a file that every user's browser reads (a system manifest) is not readable by all users,
// or empty: it must be readable by others and every folder above it searchable by others.
std::string WhyNotReadableByAll(const std::string& path);

// Why a host that every user's browser starts could be changed by someone other than root, or
// empty: the file and every folder above it must be root's and writable by no one else (a
// sticky folder protects what root owns in it). Windows: empty (access control lists decide).
std::string WhyNotSafeForEveryone(const std::string& path);

// The most that ReadWholeFile reads: no manifest, profile or wrapper a browser reads comes near.
constexpr std::size_t KMaxFileRead = std::size_t(16) << 20;

// The whole text of the file, if it is a regular file of at most KMaxFileRead bytes; or empty
// with why in error.
std::optional<std::string> ReadWholeFile(const std::string& path, std::string& error);

// Gives the bytes of the file, if it is a regular file, to piece as they are read, a piece at
// a time, whatever its size, until piece returns false; false with why in error where it cannot
// be read.
bool ReadFileInPieces(const std::string& path, std::string& error,
                      const std::function<bool(std::string_view)>& piece);
