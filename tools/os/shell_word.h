#pragma once

#include <string>

// text as one word for sh, always in single quotes (a ' as '\''): as the wrappers are written.
inline std::string ShellQuoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// text as one word for sh, quoted only where it needs to be: as printed advice shows commands.
inline std::string ShellWord(const std::string& text) {
  const bool plain = !text.empty() && text.find_first_not_of(
                                          "abcdefghijklmnopqrstuvwxyz"
                                          "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                          "0123456789_./:@=+-,") == std::string::npos;
  return plain ? text : ShellQuoted(text);
}
