#include "extension_ids.h"

#include <algorithm>

namespace {

bool IsAsciiAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? char(c | 0x20) : c;
}

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (Lower(c) >= 'a' && Lower(c) <= 'f');
}

// Chromium canonicalises a pattern's host to lower case before comparing.
bool IsChromiumId(std::string_view host) {
  return host.size() == 32 && std::all_of(host.begin(), host.end(), [](char c) {
           return Lower(c) >= 'a' && Lower(c) <= 'p';
         });
}

// The host of a chrome-extension:// pattern as Chromium's URL patterns read it.
TChromiumOrigin ReadHost(std::string_view host) {
  if (const std::size_t colon = host.find(':'); colon != std::string_view::npos) {
    // A scheme without ports takes only the wildcard port.
    if (host.substr(colon + 1) != "*") return {};
    host = host.substr(0, colon);
  }
  if (host == "*" || (host.size() > 2 && host.substr(0, 2) == "*.")) {
    return {TOriginKind::TooBroad, {}};
  }
  if (host.empty() || host.find('*') != std::string_view::npos) return {};
  if (!IsChromiumId(host)) return {TOriginKind::NoExtension, {}};
  std::string id(host);
  std::transform(id.begin(), id.end(), id.begin(), Lower);
  return {TOriginKind::Extension, id};
}

bool IsFirefoxIdChar(char c) {
  return IsAsciiAlpha(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

bool IsGuid(std::string_view id) {
  constexpr std::string_view shape = "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}";
  if (id.size() != shape.size()) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    if (shape[i] == 'x' ? !IsHex(id[i]) : id[i] != shape[i]) return false;
  }
  return true;
}

}  // namespace

TChromiumOrigin ReadChromiumOrigin(std::string_view origin) {
  if (origin == "<all_urls>") return {TOriginKind::TooBroad, {}};
  const std::size_t separator = origin.find("://");
  if (separator == std::string_view::npos) return {};
  const std::string_view scheme = origin.substr(0, separator);
  if (scheme == "*") return {TOriginKind::TooBroad, {}};
  if (scheme != "chrome-extension") return {};
  const std::string_view rest = origin.substr(separator + 3);
  const std::size_t slash = rest.find('/');
  // A pattern needs a path, if only "/".
  if (slash == std::string_view::npos) return {};
  return ReadHost(rest.substr(0, slash));
}

bool IsFirefoxExtensionId(std::string_view id) {
  if (IsGuid(id)) return true;
  const std::size_t at = id.find('@');
  if (at == std::string_view::npos || at + 1 == id.size()) return false;
  return std::all_of(id.begin(), id.begin() + std::ptrdiff_t(at), IsFirefoxIdChar) &&
         std::all_of(id.begin() + std::ptrdiff_t(at) + 1, id.end(), IsFirefoxIdChar);
}
