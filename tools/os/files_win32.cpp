#include <windows.h>

#include "files.h"
#include "text_win32.h"

std::string AbsolutePath(const std::string& path) {
  const std::wstring wide = Wide(path);
  const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  std::wstring full(size, L'\0');
  full.resize(GetFullPathNameW(wide.c_str(), size, full.data(), nullptr));
  return full.empty() ? path : Narrow(full);
}

std::string ResolvedPath(const std::string& path, std::string& error) {
  const std::wstring wide = Wide(path);
  const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  std::wstring full(size, L'\0');
  full.resize(GetFullPathNameW(wide.c_str(), size, full.data(), nullptr));
  if (full.empty() || GetFileAttributesW(full.c_str()) == INVALID_FILE_ATTRIBUTES) {
    error = Message(GetLastError());
    return {};
  }
  return Narrow(full);
}

// (Who may run it is the file's access control list, which browsers do not look at first.)
bool PathExists(const std::string& path) {
  return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string WhyNotRunnable(const std::string& path, bool) {
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return path + " does not exist";
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return path + " is not a file";
  return {};
}

// (Who may read or change it is the access control list, which browsers do not look at first.)
std::string WhyNotReadableByAll(const std::string&) {
  return {};
}

std::string WhyNotSafeForEveryone(const std::string&) {
  return {};
}

// The handles as the browser gave them (cmd.exe's redirections for Chromium, pipes for Firefox),
