#include <windows.h>

#include "command_line_win32.h"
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

// What cmd.exe takes a character outside quotes for where it is more than itself; none where
// it is not.
const char* OutsideQuotes(wchar_t c) {
  switch (c) {
    case L'&':
    case L'|':
      return "the end of a command";
    case L'<':
    case L'>':
      return "a redirection";
    case L'^':
      return "an escape, and drops it";
    case L'(':
    case L')':
      return "a group";
    default:
      return nullptr;
  }
}

// What cmd.exe would make of path, a word of its command line, other than path itself; empty if
// nothing. quoted: the word is in quotes there; name: it is the program's name, which also ends
// at white space and at , ; =.
std::string MisreadWord(const std::wstring& path, bool quoted, bool name) {
  if (quoted) return {};
  for (const wchar_t c : path) {
    const std::string shown = Narrow(std::wstring(1, c));
    if (const char* what = OutsideQuotes(c)) {
      return "cmd.exe would take the " + shown + " in " + Narrow(path) + " for " + what;
    }
    if (name && (c == L' ' || c == L'\t' || c == L',' || c == L';' || c == L'=')) {
      return "cmd.exe would end the program's name " + Narrow(path) + " at its '" + shown + "'";
    }
  }
  return {};
}

// What cmd.exe would put in place of a %name% on line (quoted or not), where name is set here
// as it most likely is in the browser too; empty if nothing.
std::string MisreadVariable(const std::wstring& line) {
  for (std::size_t at = line.find(L'%'), next; at != std::wstring::npos; at = next) {
    next = line.find(L'%', at + 1);
    if (next == std::wstring::npos) break;
    // Up to a ':' that asks for part of its value.
    const std::wstring name = line.substr(at + 1, std::min(line.find(L':', at), next) - at - 1);
    if (!name.empty() && GetEnvironmentVariableW(name.c_str(), nullptr, 0) > 0) {
      return "cmd.exe would put the value of the variable " + Narrow(name) + " in place of %" +
             Narrow(name) + "% in " + Narrow(line);
    }
  }
  return {};
}

// Why Firefox would not start the batch file at wrapper whole, or empty. It starts it through
// cmd.exe (subprocess_win.worker.js): COMSPEC with cmd.exe /s/c "<wrapper> <manifest> <ID>",
// each word quoted only where it holds white space or a quote.
std::string FirefoxMisreads(const std::wstring& wrapper, const std::wstring& manifest) {
  const std::wstring name = FirefoxQuoted(wrapper), path = FirefoxQuoted(manifest);
  std::string why = MisreadWord(wrapper, name != wrapper, true);
  if (why.empty()) why = MisreadWord(manifest, path != manifest, false);
  if (why.empty()) why = MisreadVariable(name + L" " + path);
  if (why.empty()) return {};
  return "Firefox starts the recorder's batch file through cmd.exe with the manifest's path, "
         "quoting a path only where it holds white space, and " +
         why;
}

// Why a Chromium-family browser would not start the batch file at wrapper whole, or empty. It
// starts it through cmd.exe: now (launch_context_win.cc) as COMSPEC /d /s /c "<command line>"
// with the program in quotes, as every absolute path is; before (native_process_launcher_win.cc)
// as COMSPEC /d /c <command line>, whose quotes cmd.exe keeps only around a path that holds
// white space and none of & < > ( ) @ ^ |, and drops from any other.
std::string ChromiumMisreads(const std::wstring& wrapper) {
  const bool keptQuoted = wrapper.find_first_of(L" \t") != std::wstring::npos &&
                          wrapper.find_first_of(L"&<>()@^|") == std::wstring::npos;
  std::string why = MisreadWord(wrapper, keptQuoted, true);
  if (why.empty()) {
    why = MisreadVariable(
        ChromiumCommandLine(wrapper, {L"chrome-extension://abcdefghijklmnopabcdefghijklmnop/"}));
  }
  if (why.empty()) return {};
  return "Chromium-family browsers start the recorder's batch file through cmd.exe (those that "
         "start it with /d /c and no quotes of their own around the command drop the quotes "
         "around a path with any of & ( ) @ ^ in it), and " +
         why;
}

std::string Misreads(const std::wstring& wrapper, const std::wstring& manifest,
                     TBrowserFamily family) {
  return family == TBrowserFamily::Firefox ? FirefoxMisreads(wrapper, manifest)
                                           : ChromiumMisreads(wrapper);
}

}  // namespace

std::string RecorderProgram() {
  std::wstring path(32768, L'\0');
  const DWORD size = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
  if (size == 0 || size >= path.size()) return {};
  path.resize(size);
  return Narrow(path);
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

std::string WrapperPathFor(const std::string& wrapper, const std::string& manifest,
                           TBrowserFamily family, std::string& error) {
  const std::string why = Misreads(Wide(wrapper), Wide(manifest), family);
  if (why.empty()) return wrapper;
  // The short form has no white space and none of , ; = (which 8.3 names cannot hold), nor the
  // ( ) of a long name such as "Program Files (x86)"; & ^ ( ) of a name as short as it is stay.
  const std::wstring shortForm = ShortPath(wrapper);
  if (!shortForm.empty() && Misreads(shortForm, Wide(manifest), family).empty())
    return Narrow(shortForm);
  error = manifest + " is not tapped: " + why +
          ", so the host would no longer start. Move the manifest to a folder whose path has "
          "none of & ^ ( ) , ; = % (and point the registry value at it) to tap it";
  return {};
}
