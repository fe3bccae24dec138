#include <windows.h>

#include "host_manifest.h"
#include "tap_wrapper.h"
#include "text_win32.h"

namespace {

// The text in the OEM code page, in which cmd.exe reads a batch file; false if a character is
// not in it.
bool InOemCodePage(const std::wstring& text, std::string& bytes) {
  if (text.empty()) return false;
  BOOL lost = FALSE;
  const int size = WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, text.c_str(),
                                       int(text.size()), nullptr, 0, nullptr, &lost);
  if (size <= 0 || lost) return false;
  bytes.assign(std::size_t(size), '\0');
  WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, text.c_str(), int(text.size()), bytes.data(),
                      size, nullptr, &lost);
  return !lost;
}

// The path's short form (8.3 names), its folder's for a file not there yet (the log).
std::wstring ShortPath(const std::string& path) {
  std::wstring wide = Wide(path), tail;
  if (GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES) {
    tail = Wide("\\" + FileName(path, TSystem::Windows));
    wide = Wide(ParentFolder(path, TSystem::Windows));
  }
  std::wstring out(MAX_PATH * 4, L'\0');
  const DWORD size = GetShortPathNameW(wide.c_str(), out.data(), DWORD(out.size()));
  if (size == 0 || size >= out.size()) return {};
  out.resize(size);
  return out + tail;
}

// The path as one quoted word of a batch file: in quotes, & | < > ^ are taken as they are, and
// only % is doubled. Characters that the OEM code page lacks are avoided by the short form.
std::string BatchWord(const std::string& path, std::string& error) {
  std::string bytes;
  if (!InOemCodePage(Wide(path), bytes) && !InOemCodePage(ShortPath(path), bytes)) {
    error = path +
            " cannot be written in a batch file: it has characters that cmd.exe would "
            "read as others, and no short name without them";
    return {};
  }
  std::string word = "\"";
  for (const char c : bytes) word += c == '%' ? std::string("%%") : std::string(1, c);
  return word + "\"";
}

}  // namespace

std::string RecorderProgram() {
  std::wstring path(32768, L'\0');
  const DWORD size = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
  if (size == 0 || size >= path.size()) return {};
  path.resize(size);
  return Narrow(path);
}

const char* WrapperSuffix() {
  return ".recorder.bat";
}

std::string WrapperText(const std::string& recorder, const std::string& log,
                        const std::string& host, std::string& error) {
  const std::string words[3] = {BatchWord(recorder, error), BatchWord(log, error),
                                BatchWord(host, error)};
  if (!error.empty()) return {};
  return "@echo off\r\nrem Written by nm-client --tap: records each session of the host; "
         "nm-client --untap puts the manifest back.\r\n" +
         words[0] + " --record --log " + words[1] + " -- " + words[2] + " %*\r\n";
}

std::uint64_t ProcessId(const TChild& child) {
  return GetProcessId(reinterpret_cast<HANDLE>(child.Process));
}
