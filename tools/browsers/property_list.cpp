#include "property_list.h"

#include "utf8.h"

TPlistResult ReadPropertyList(std::string_view bytes) {
  if (bytes.substr(0, 6) == "bplist") return ReadBinaryPropertyList(bytes);
  return ReadXmlPropertyList(bytes);
}

const TPlistValue* PlistEntry(const TPlistValue& dict, std::string_view key) {
  if (dict.Kind != TPlistKind::Dict) return nullptr;
  const TPlistValue* found = nullptr;
  for (std::size_t i = 0; i < dict.Keys.size() && i < dict.Items.size(); ++i) {
    if (dict.Keys[i] == key) found = &dict.Items[i];
  }
  return found;
}

std::string PlistUtf16(std::string_view units, bool bigEndian) {
  const auto unit = [&](std::size_t i) -> std::uint32_t {
    const auto a = static_cast<unsigned char>(units[i]),
               b = static_cast<unsigned char>(units[i + 1]);
    return bigEndian ? (std::uint32_t(a) << 8U) | b : (std::uint32_t(b) << 8U) | a;
  };
  std::string out;
  for (std::size_t i = 0; i + 1 < units.size(); i += 2) {
    std::uint32_t code = unit(i);
    const bool high = code >= 0xD800 && code < 0xDC00;
    const std::uint32_t after = i + 3 < units.size() ? unit(i + 2) : 0;
    if (high && after >= 0xDC00 && after < 0xE000) {
      code = 0x10000 + ((code - 0xD800) << 10U) + (after - 0xDC00);
      i += 2;
    } else if (code >= 0xD800 && code < 0xE000) {
      code = 0xFFFD;
    }
    AppendUTF8(out, code);
  }
  return out;
}
