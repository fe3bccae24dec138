#include "printable.h"

#include "hex_text.h"

std::string Printable(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      AppendHexEscape(out, byte);
    }
  }
  return out;
}
