#include "command_line_win32.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <optional>

namespace {

// Backslashes, quotes and the end, escaped for CommandLineToArgvW and the C runtime inside
// quotes: a run of backslashes is doubled before a quote or the end, a quote gets one of its own.
std::wstring QuotedAlways(const std::wstring& argument) {
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

// base/command_line.cc's kQuotableCharacters; an empty argument is left as it is.
std::wstring ChromiumQuoted(const std::wstring& argument) {
  if (argument.find_first_of(L" \t\\\"") == std::wstring::npos) return argument;
  return QuotedAlways(argument);
}

// The length of argument's switch prefix ("--", "-" or "/", tried in that order), or 0 when it is
// no switch: a prefix alone is an argument.
std::size_t SwitchPrefix(const std::wstring& argument) {
  for (const wchar_t* prefix : {L"--", L"-", L"/"}) {
    const std::wstring p(prefix);
    if (argument.compare(0, p.size(), p) == 0) return argument.size() == p.size() ? 0 : p.size();
  }
  return 0;
}

// Chromium's white space for TrimWhitespace (base/strings/string_util_constants.cc).
bool IsChromiumSpace(wchar_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// JavaScript's \s.
bool IsScriptSpace(wchar_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000 || c == 0xFEFF;
}

bool EndsWithNoCase(const std::wstring& text, const std::wstring& end) {
  if (text.size() < end.size()) return false;
  return CompareStringOrdinal(text.data() + text.size() - end.size(), int(end.size()), end.data(),
                              int(end.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

std::wstring ChromiumCommandLine(const std::wstring& program,
                                 const std::vector<std::wstring>& arguments) {
  const auto first = std::find_if_not(program.begin(), program.end(), IsChromiumSpace);
  const auto last = std::find_if_not(program.rbegin(), program.rend(), IsChromiumSpace).base();
  std::wstring line = ChromiumQuoted(first < last ? std::wstring(first, last) : std::wstring());
  // After a "--", nothing is a switch.
  bool switches = true;
  for (const std::wstring& argument : arguments) {
    line += L' ';
    switches = switches && argument != L"--";
    if (!switches || SwitchPrefix(argument) == 0) {
      line += ChromiumQuoted(argument);
      continue;
    }
    // The name as it is, the value after the first "=" quoted.
    const std::size_t equals = argument.find(L'=');
    line += argument.substr(0, equals);
    if (equals != std::wstring::npos) line += L'=' + ChromiumQuoted(argument.substr(equals + 1));
  }
  return line;
}

std::wstring ChromiumShellLine(const std::wstring& comspec, const std::wstring& commandLine,
                               const std::wstring& inPipe, const std::wstring& outPipe) {
  return comspec + L" /d /s /c \"" + commandLine + L"\" < " + inPipe + L" > " + outPipe;
}

std::wstring FirefoxQuoted(const std::wstring& argument) {
  if (std::none_of(argument.begin(), argument.end(),
                   [](wchar_t c) { return c == L'"' || IsScriptSpace(c); })) {
    return argument;
  }
  return QuotedAlways(argument);
}

std::wstring FirefoxCommandLine(const std::wstring& program,
                                const std::vector<std::wstring>& arguments) {
  std::wstring line = FirefoxQuoted(program);
  for (const std::wstring& argument : arguments) line += L' ' + FirefoxQuoted(argument);
  if (FirefoxRunsThroughShell(program)) return L"cmd.exe /s/c \"" + line + L"\"";
  return line;
}

bool ChromiumStartsDirectly(const std::wstring& program, bool launchDirectly) {
  return launchDirectly && EndsWithNoCase(program, L".exe");
}

bool FirefoxRunsThroughShell(const std::wstring& program) {
  return EndsWithNoCase(program, L".bat") || EndsWithNoCase(program, L".cmd");
}
