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

std::string ManifestProblem(const THostManifest& manifest, const std::string& file,
                            std::string_view name, TBrowserFamily family, TSystem system) {
  const bool firefox = family == TBrowserFamily::Firefox;
  const bool windows = system == TSystem::Windows;
  if (manifest.Name.empty()) return "the manifest has no \"name\"";
  if (!IsValidHostName(manifest.Name, family)) {
    return "\"name\" " + Quoted(manifest.Name) +
           " breaks the browsers' rule: lower-case letters, digits and _, in words joined by "
           "single dots";
  }
  if (windows && !name.empty() && manifest.Name != name) {
    return "\"name\" is " + Quoted(manifest.Name) + " but the registry key is for " +
           std::string(name) + ": fix the name";
  }
  const std::string fileName = FileName(file, system);
  if (!windows && fileName != manifest.Name + ".json") {
    return "\"name\" is " + Quoted(manifest.Name) + " but the file is called " + fileName +
           ": rename the file or fix the name";
  }
  if (manifest.Path.empty()) return "the manifest has no \"path\"";
  if (!windows && !IsAbsolutePath(manifest.Path, system)) {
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

std::string HostProgram(const THostManifest& manifest, const std::string& file, TSystem system) {
  if (system != TSystem::Windows || IsAbsolutePath(manifest.Path, system)) return manifest.Path;
  return ParentFolder(file, system) + "\\" + manifest.Path;
}

std::vector<std::string> BrowserArguments(const THostManifest& manifest,
                                          const std::string& manifestPath, TBrowserFamily family,
                                          TSystem system) {
  if (family == TBrowserFamily::Firefox) {
    return {manifestPath, manifest.AllowedExtensions.empty() ? "" : manifest.AllowedExtensions[0]};
  }
  std::vector<std::string> arguments = {
      manifest.AllowedOrigins.empty() ? "" : manifest.AllowedOrigins[0]};
  if (system == TSystem::Windows) arguments.push_back("--parent-window=0");
  return arguments;
}

bool IsAbsolutePath(std::string_view path, TSystem system) {
  if (system != TSystem::Windows) return !path.empty() && path[0] == '/';
  const auto separator = [&](std::size_t i) {
    return i < path.size() && (path[i] == '\\' || path[i] == '/');
  };
  const bool drive =
      path.size() >= 2 && path[1] == ':' && ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z');
  return (drive && separator(2)) || (separator(0) && separator(1));
}

namespace {

std::size_t LastSeparator(const std::string& path, TSystem system) {
  return path.find_last_of(system == TSystem::Windows ? "\\/" : "/");
}

}  // namespace

std::string ParentFolder(const std::string& path, TSystem system) {
  const std::size_t separator = LastSeparator(path, system);
  if (separator == std::string::npos) return ".";
  // The root keeps its separator: / or C:\.
  const std::size_t root =
      system == TSystem::Windows && IsAbsolutePath(path, system) && path[1] == ':' ? 2 : 0;
  return separator == root ? path.substr(0, root + 1) : path.substr(0, separator);
}

std::string FileName(const std::string& path, TSystem system) {
  const std::size_t separator = LastSeparator(path, system);
  return separator == std::string::npos ? path : path.substr(separator + 1);
}
