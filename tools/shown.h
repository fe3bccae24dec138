#pragma once

#include <string>

// Bytes for a one-line report: printable ASCII as it is, the rest as \xHH, CR LF as \r\n; at
// most limit bytes of them, then "...".
std::string Shown(const std::string& bytes, std::size_t limit = std::string::npos);
