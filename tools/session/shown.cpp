#include "shown.h"

#include "hex_text.h"

std::string Shown(const std::string& bytes, std::size_t limit) {
  std::string out;
  for (const char byte : bytes.substr(0, limit)) {
    const auto c = static_cast<unsigned char>(byte);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += char(c);
    } else {
      AppendHexEscape(out, c);
    }
  }
  if (bytes.size() > limit) out += "...";
  return out;
}
