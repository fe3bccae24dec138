#include "host_rules.h"

#include <cstdint>

#include "host_manifest.h"
#include "utf8.h"

bool IsValidHostName(std::string_view name) {
  return IsValidHostName(name, TBrowserFamily::Chromium);
}

bool IsChromiumExtensionId(std::string_view id) {
  if (id.size() != 32) return false;
  for (const char c : id) {
    if (c < 'a' || c > 'p') return false;
  }
  return true;
}

std::string WhyNotAHostPath(std::string_view path) {
  if (path.empty() || path.front() != '/') return "it is not an absolute path";
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(path.data());
  for (std::size_t i = 0; i < path.size();) {
    const TUTF8Char c = DecodeUTF8(bytes, path.size(), i);
    if (c.Error != TErrorCode::None || !IsShortestUTF8(c)) return "it is not valid UTF-8";
    if (c.Value < 0x20 || (c.Value >= 0x7F && c.Value < 0xA0)) {
      return "it has a control character";
    }
    i += c.Size;
  }
  return {};
}
