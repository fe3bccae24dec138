#pragma once

#include <string>
#include <string_view>

// Bytes in a message's own words: printable ASCII, backslash too, as it is, the rest (CR and LF
// too) as \xHH; all of them. (Shown, shown.h: the same for a report line, where a backslash is
// \x5C, CR LF are \r\n, and a limit cuts it.)
std::string Printable(std::string_view bytes);
