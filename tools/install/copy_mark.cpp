#include "copy_mark.h"

#include <cstdint>
#include <sstream>

#include "hex_text.h"

namespace {

constexpr std::string_view KHeader = "copied here by install-host";

}  // namespace

std::string CopyMarkPath(const std::string& copy) {
  const std::size_t slash = copy.rfind('/');
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  return copy.substr(0, base) + "." + copy.substr(base) + ".install-host";
}

std::string Digest(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (const char byte : bytes) {
    hash ^= static_cast<unsigned char>(byte);
    hash *= 0x100000001b3u;
  }
  return HexNumber(hash, 16);
}

std::string CopyMarkText(const TCopyMark& mark) {
  std::string text = std::string(KHeader) + "\n";
  for (const std::string& name : mark.Names) text += "for " + name + "\n";
  if (!mark.Digest.empty()) text += "fnv1a64 " + mark.Digest + "\n";
  return text;
}

std::optional<TCopyMark> ParseCopyMark(std::string_view text) {
  if (text.substr(0, KHeader.size()) != KHeader) return std::nullopt;
  TCopyMark mark;
  std::istringstream lines{std::string(text.substr(KHeader.size()))};
  for (std::string line; std::getline(lines, line);) {
    // (" for NAME" on the first line: the mark as it was first written.)
    if (line.rfind(" for ", 0) == 0) line.erase(0, 1);
    if (line.rfind("for ", 0) == 0) mark.Names.push_back(line.substr(4));
    if (line.rfind("fnv1a64 ", 0) == 0) mark.Digest = line.substr(8);
  }
  return mark;
}
