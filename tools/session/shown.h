#pragma once

#include <string>

// Bytes for a one-line report that can be read back unambiguously: printable ASCII but
// backslash as it is, CR LF as \r\n, the rest as \xHH; at most limit bytes of them, then "...".
// (Printable, host_rules.h: the same in a message's words, where a backslash stays as it is.)
std::string Shown(const std::string& bytes, std::size_t limit = std::string::npos);
