#include "host_manifest.h"

#include <cstdint>
#include <optional>

#include "json_reader.h"
#include "json_string.h"

namespace {

void AppendUTF8(std::string& out, std::uint32_t c) {
  if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;  // a lone surrogate
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

// String content as UTF-8 text, escapes resolved.
std::string Decoded(std::string_view content) {
  std::string out;
  const auto* p = reinterpret_cast<const std::uint8_t*>(content.data());
  const auto* end = p + content.size();
  while (p < end) {
    const TStringChar c = DecodeStringChar(p, end);
    AppendUTF8(out, c.Value);
    p += c.Size;
  }
  return out;
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The strings of an array the reader accepted, or empty if an element is not a string.
std::optional<std::vector<std::string>> Strings(std::string_view text, const TJSONValue& array) {
  std::vector<std::string> out;
  std::size_t i = array.Begin + 1;
  for (;;) {
    while (IsSpace(text[i])) ++i;
    if (text[i] == ']') return out;
    if (text[i] == ',') {
      ++i;
      continue;
    }
    if (text[i] != '"') return std::nullopt;
    const std::size_t begin = ++i;
    while (text[i] != '"') i += text[i] == '\\' ? 2 : 1;
    out.push_back(Decoded(text.substr(begin, i - begin)));
    ++i;
  }
}

// Whether name follows the browsers' rule: words of [a-z0-9_] (any case for Firefox) joined
// by single dots.
bool IsValidHostName(std::string_view name, TBrowserFamily family) {
  bool wordStart = true;
  for (const char c : name) {
    const bool lower = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    const bool upper = c >= 'A' && c <= 'Z';
    if (lower || (upper && family == TBrowserFamily::Firefox)) {
      wordStart = false;
    } else if (c == '.' && !wordStart) {
      wordStart = true;
    } else {
      return false;
    }
  }
  return !wordStart;
}

bool IsChromiumOrigin(std::string_view origin) {
  constexpr std::string_view prefix = "chrome-extension://";
  if (origin.size() != prefix.size() + 33 || origin.substr(0, prefix.size()) != prefix ||
      origin.back() != '/') {
    return false;
  }
  for (const char c : origin.substr(prefix.size(), 32)) {
    if (c < 'a' || c > 'p') return false;
  }
  return true;
}

std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

}  // namespace

std::string ReadHostManifest(std::string_view text, THostManifest& manifest) {
  TParseResult parsed = ParseJSON(text);
  if (parsed.Status == TParseStatus::Error) {
    return "the manifest is not valid UTF-8 (at byte " + std::to_string(parsed.ErrorPosition) +
           "): save it as UTF-8";
  }
  if (parsed.Status != TParseStatus::Document) {
    return "the manifest is not valid JSON: browsers ignore it; fix its syntax (no comments or "
           "trailing commas)";
  }
  const TJSONDocument document(text, std::move(parsed));
  if (!document.IsObject()) return "the manifest is JSON but not an object";

  const auto readString = [&](std::string_view key, std::string& into) -> std::string {
    const std::optional<TJSONValue> value = document.Find(key);
    if (!value) return {};
    if (value->Kind != TJSONKind::String) return Quoted(key) + " must be a string";
    into = Decoded(document.Text(*value));
    return {};
  };
  const auto readStrings = [&](std::string_view key, std::vector<std::string>& into,
                               bool& present) -> std::string {
    const std::optional<TJSONValue> value = document.Find(key);
    if (!value) return {};
    present = true;
    std::optional<std::vector<std::string>> strings;
    if (value->Kind == TJSONKind::Array) strings = Strings(text, *value);
    if (!strings) return Quoted(key) + " must be an array of strings";
    into = *strings;
    return {};
  };
  for (const std::string& problem :
       {readString("name", manifest.Name), readString("path", manifest.Path),
        readString("type", manifest.Type),
        readStrings("allowed_origins", manifest.AllowedOrigins, manifest.HasAllowedOrigins),
        readStrings("allowed_extensions", manifest.AllowedExtensions,
                    manifest.HasAllowedExtensions)}) {
    if (!problem.empty()) return problem;
  }
  return {};
}

std::string ManifestProblem(const THostManifest& manifest, std::string_view fileName,
                            TBrowserFamily family) {
  const bool firefox = family == TBrowserFamily::Firefox;
  if (manifest.Name.empty()) return "the manifest has no \"name\"";
  if (!IsValidHostName(manifest.Name, family)) {
    return "\"name\" " + Quoted(manifest.Name) +
           " breaks the browsers' rule: lower-case letters, digits and _, in words joined by "
           "single dots";
  }
  if (std::string(fileName) != manifest.Name + ".json") {
    return "\"name\" is " + Quoted(manifest.Name) + " but the file is called " +
           std::string(fileName) + ": rename the file or fix the name";
  }
  if (manifest.Path.empty()) return "the manifest has no \"path\"";
  if (manifest.Path[0] != '/') {
    return "\"path\" " + Quoted(manifest.Path) +
           " is relative: on Linux and macOS it must be absolute";
  }
  if (manifest.Type != "stdio") return "\"type\" must be \"stdio\"";
  if (firefox) {
    if (manifest.HasAllowedOrigins) {
      return "it has \"allowed_origins\", which Firefox does not read: list the add-on IDs in "
             "\"allowed_extensions\"";
    }
    if (manifest.AllowedExtensions.empty()) {
      return "\"allowed_extensions\" is missing or empty: no add-on may start the host";
    }
    return {};
  }
  if (manifest.HasAllowedExtensions) {
    return "it has \"allowed_extensions\", which only Firefox reads: list "
           "chrome-extension://<id>/ origins in \"allowed_origins\"";
  }
  if (manifest.AllowedOrigins.empty()) {
    return "\"allowed_origins\" is missing or empty: no extension may start the host";
  }
  for (const std::string& origin : manifest.AllowedOrigins) {
    if (!IsChromiumOrigin(origin)) {
      return "\"allowed_origins\" has " + Quoted(origin) +
             ": each must be chrome-extension://<32 letters a-p>/, with the trailing slash";
    }
  }
  return {};
}

std::vector<std::string> BrowserArguments(const THostManifest& manifest,
                                          const std::string& manifestPath, TBrowserFamily family) {
  if (family == TBrowserFamily::Firefox) {
    return {manifestPath, manifest.AllowedExtensions.empty() ? "" : manifest.AllowedExtensions[0]};
  }
  return {manifest.AllowedOrigins.empty() ? "" : manifest.AllowedOrigins[0]};
}
