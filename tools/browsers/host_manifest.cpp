#include "host_manifest.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "extension_ids.h"
#include "json_reader.h"
#include "json_string.h"
#include "manifest_dialect.h"

namespace {

// String content as UTF-8 text, escapes resolved and surrogate pairs joined.
struct TDecoded {
  std::string Text;
  bool LoneSurrogate = false;  // written as U+FFFD
};

TDecoded Decoded(std::string_view content) {
  TDecoded out;
  out.LoneSurrogate = AppendDecodedStringContent(out.Text, content) != 0;
  return out;
}

}  // namespace

bool HasLoneSurrogate(std::string_view json) {
  for (std::size_t i = 0; i < json.size(); ++i) {
    if (json[i] != '"') continue;
    const std::size_t begin = ++i;
    while (i < json.size() && json[i] != '"') i += json[i] == '\\' ? 2 : 1;
    if (i >= json.size()) return false;  // not a document: nothing to say of its strings
    if (Decoded(json.substr(begin, i - begin)).LoneSurrogate) return true;
  }
  return false;
}

namespace {

std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

std::string_view FamilyName(TBrowserFamily family) {
  return family == TBrowserFamily::Chromium ? "Chromium" : "Firefox";
}

// A problem that ends with what the browser says of it.
TManifestProblem Problem(std::string text, TBrowserFamily family, TBrowserMessage message) {
  text += ": " + std::string(FamilyName(family)) + " says " + Quoted(BrowserMessageText(message));
  return {std::move(text), message};
}

// A problem for which the browser takes the manifest as not there.
TManifestProblem Refused(std::string text, TBrowserFamily family) {
  return Problem(std::move(text), family,
                 family == TBrowserFamily::Chromium ? TBrowserMessage::HostNotFound
                                                    : TBrowserMessage::NoSuchApplication);
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The contents of the strings of an array the reader accepted, or none if an element is not a
// string.
std::optional<std::vector<std::string_view>> StringContents(std::string_view text,
                                                            const TJSONValue& array) {
  std::vector<std::string_view> out;
  std::size_t i = array.Begin + 1;
  for (;;) {
    while (IsSpace(text[i]) || text[i] == ',') ++i;
    if (text[i] == ']') return out;
    if (text[i] != '"') return std::nullopt;
    const std::size_t begin = ++i;
    while (text[i] != '"') i += text[i] == '\\' ? 2 : 1;
    out.push_back(text.substr(begin, i - begin));
    ++i;
  }
}

// The keys a family reads, and where each one's last value goes.
struct TKey {
  std::string_view Name;
  std::string* String = nullptr;
  std::vector<std::string>* Strings = nullptr;
  bool* Present = nullptr;
};

std::vector<TKey> KeysRead(TBrowserFamily family, THostManifest& m) {
  std::vector<TKey> keys = {{"name", &m.Name},
                            {"description", &m.Description, nullptr, &m.HasDescription},
                            {"path", &m.Path},
                            {"type", &m.Type}};
  if (family == TBrowserFamily::Chromium) {
    keys.push_back({"allowed_origins", nullptr, &m.AllowedOrigins, &m.HasAllowedOrigins});
  } else {
    keys.push_back({"allowed_extensions", nullptr, &m.AllowedExtensions, &m.HasAllowedExtensions});
  }
  return keys;
}

// The last value of each key, and the keys the family does not read, from the root members.
struct TMemberValues {
  std::vector<std::optional<TJSONValue>> Last;
  std::vector<int> Count;
  std::vector<std::string> Unknown;
};

TMemberValues LastValues(std::string_view text, const std::vector<TJSONMember>& members,
                         const std::vector<TKey>& keys) {
  TMemberValues values;
  values.Last.resize(keys.size());
  values.Count.resize(keys.size());
  for (const TJSONMember& member : members) {
    const std::string name =
        Decoded(text.substr(member.NameBegin, member.NameEnd - member.NameBegin)).Text;
    const auto key =
        std::find_if(keys.begin(), keys.end(), [&](const TKey& k) { return k.Name == name; });
    if (key == keys.end()) {
      values.Unknown.push_back(name);
      continue;
    }
    const auto i = std::size_t(key - keys.begin());
    values.Last[i] = member.Value;
    ++values.Count[i];
  }
  return values;
}

// Keys that Firefox's reader does not know, each of which makes it refuse the manifest.
TManifestProblem UnknownKeyProblem(const std::vector<std::string>& unknown) {
  if (unknown.empty()) return {};
  const TBrowserFamily family = TBrowserFamily::Firefox;
  if (std::find(unknown.begin(), unknown.end(), "allowed_origins") != unknown.end()) {
    return Refused(
        "it has \"allowed_origins\", which Firefox does not read: list the add-on IDs in "
        "\"allowed_extensions\"; Firefox refuses a manifest with a key it does not know",
        family);
  }
  return Refused("it has " + Quoted(unknown[0]) +
                     ", a key Firefox does not know, and Firefox refuses the whole manifest "
                     "for it: remove it",
                 family);
}

std::string Shown(std::string_view text, const TJSONValue& value) {
  const std::string_view raw = text.substr(value.Begin, value.End - value.Begin);
  return value.Kind == TJSONKind::String ? Quoted(Decoded(raw).Text) : std::string(raw);
}

// Puts value, the one the browser uses, into key's field.
TManifestProblem Store(std::string_view text, const TKey& key, const TJSONValue& value,
                       TBrowserFamily family) {
  const bool chromium = family == TBrowserFamily::Chromium;
  if (key.Present != nullptr) *key.Present = true;
  const auto decode = [&](std::string_view content, std::string& into) -> TManifestProblem {
    const TDecoded decoded = Decoded(content);
    if (decoded.LoneSurrogate && chromium) {
      return Refused(Quoted(key.Name) +
                         " has half of a UTF-16 surrogate pair (\\ud800 to \\udfff alone), "
                         "which Chromium's reader refuses",
                     family);
    }
    into = decoded.Text;
    return {};
  };
  if (key.String != nullptr) {
    if (value.Kind != TJSONKind::String)
      return Refused(Quoted(key.Name) + " must be a string", family);
    return decode(text.substr(value.Begin, value.End - value.Begin), *key.String);
  }
  std::optional<std::vector<std::string_view>> contents;
  if (value.Kind == TJSONKind::Array) contents = StringContents(text, value);
  if (!contents) return Refused(Quoted(key.Name) + " must be an array of strings", family);
  key.Strings->assign(contents->size(), {});
  for (std::size_t i = 0; i < contents->size(); ++i) {
    if (TManifestProblem p = decode((*contents)[i], (*key.Strings)[i]); !p.Text.empty()) return p;
  }
  return {};
}

// The extensions that the origins or IDs allow; origins that allow none are warned of.
void CollectAllowedIds(THostManifest& manifest, TBrowserFamily family) {
  if (family == TBrowserFamily::Firefox) {
    manifest.AllowedIds = manifest.AllowedExtensions;
    return;
  }
  for (const std::string& origin : manifest.AllowedOrigins) {
    const TChromiumOrigin read = ReadChromiumOrigin(origin);
    if (read.Kind == TOriginKind::Extension) {
      if (std::find(manifest.AllowedIds.begin(), manifest.AllowedIds.end(), read.Id) ==
          manifest.AllowedIds.end()) {
        manifest.AllowedIds.push_back(read.Id);
      }
    } else if (read.Kind == TOriginKind::NoExtension) {
      manifest.Warnings.push_back("\"allowed_origins\" has " + Quoted(origin) +
                                  ", whose host is no extension ID (32 letters a-p): it "
                                  "allows no extension");
    }
  }
}

TManifestProblem ReadMembers(std::string_view text, const std::vector<TJSONMember>& members,
                             TBrowserFamily family, THostManifest& manifest) {
  const std::vector<TKey> keys = KeysRead(family, manifest);
  const TMemberValues values = LastValues(text, members, keys);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (!values.Last[i]) continue;
    if (values.Count[i] > 1) {
      manifest.Warnings.push_back(Quoted(keys[i].Name) + " is given " +
                                  std::to_string(values.Count[i]) +
                                  " times: " + std::string(FamilyName(family)) +
                                  " uses the last, " + Shown(text, *values.Last[i]));
    }
    if (TManifestProblem p = Store(text, keys[i], *values.Last[i], family); !p.Text.empty()) {
      return p;
    }
  }
  if (family == TBrowserFamily::Firefox) {
    if (TManifestProblem p = UnknownKeyProblem(values.Unknown); !p.Text.empty()) return p;
  } else {
    // Chromium ignores keys it does not read; the presence of these says what was meant.
    manifest.HasAllowedExtensions = std::find(values.Unknown.begin(), values.Unknown.end(),
                                              "allowed_extensions") != values.Unknown.end();
  }
  CollectAllowedIds(manifest, family);
  return {};
}

}  // namespace

// Whether name follows the family's rule: words of [a-z0-9_] (any case for Firefox) joined by
// single dots.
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

namespace {

// The fields both families require, in the order Chromium checks them.
TManifestProblem FieldProblem(const THostManifest& manifest, TBrowserFamily family) {
  const bool chromium = family == TBrowserFamily::Chromium;
  if (manifest.Name.empty()) return Refused("the manifest has no \"name\"", family);
  if (!IsValidHostName(manifest.Name, family)) {
    return Refused("\"name\" " + Quoted(manifest.Name) + " breaks " +
                       std::string(FamilyName(family)) +
                       "'s rule: " + (chromium ? "lower-case letters" : "letters") +
                       ", digits and _, in words joined by single dots",
                   family);
  }
  if (!manifest.HasDescription) return Refused("the manifest has no \"description\"", family);
  if (chromium && manifest.Description.empty()) {
    return Refused("\"description\" is empty, which Chromium refuses", family);
  }
  if (manifest.Type != "stdio") return Refused("\"type\" must be \"stdio\"", family);
  if (manifest.Path.empty()) return Refused("the manifest has no \"path\"", family);
  return {};
}

// Chromium's reading of "allowed_origins": any origin it cannot use refuses the whole manifest.
TManifestProblem OriginsProblem(const THostManifest& manifest) {
  const TBrowserFamily family = TBrowserFamily::Chromium;
  if (!manifest.HasAllowedOrigins) {
    std::string text = "the manifest has no \"allowed_origins\"";
    if (manifest.HasAllowedExtensions) {
      text =
          "it has \"allowed_extensions\", which only Firefox reads, and no "
          "\"allowed_origins\": list chrome-extension://<id>/ origins there";
    }
    return Refused(text, family);
  }
  for (const std::string& origin : manifest.AllowedOrigins) {
    const TOriginKind kind = ReadChromiumOrigin(origin).Kind;
    if (kind == TOriginKind::Invalid) {
      return Refused("\"allowed_origins\" has " + Quoted(origin) +
                         ": each must be chrome-extension://<32 letters a-p>/, with the "
                         "trailing slash, and Chromium refuses the whole manifest for it",
                     family);
    }
    if (kind == TOriginKind::TooBroad) {
      return Refused("\"allowed_origins\" has " + Quoted(origin) +
                         ", a wildcard: Chromium takes only single extensions and refuses "
                         "the whole manifest for it",
                     family);
    }
  }
  return {};
}

// Firefox's reading of "allowed_extensions": one malformed ID refuses the whole manifest.
TManifestProblem ExtensionsProblem(const THostManifest& manifest) {
  const TBrowserFamily family = TBrowserFamily::Firefox;
  if (manifest.AllowedExtensions.empty()) {
    return Refused("\"allowed_extensions\" is missing or empty: no add-on may start the host",
                   family);
  }
  for (const std::string& id : manifest.AllowedExtensions) {
    if (!IsFirefoxExtensionId(id)) {
      return Refused("\"allowed_extensions\" has " + Quoted(id) +
                         ", which is no Firefox extension ID (name@domain or {GUID}), and "
                         "Firefox refuses the whole manifest for it",
                     family);
    }
  }
  return {};
}

// Whether the manifest is the one asked for: on Linux and macOS its file's name says it.
TManifestProblem NameProblem(const THostManifest& manifest, const std::string& file,
                             std::string_view name, TBrowserFamily family, TSystem system) {
  if (system == TSystem::Windows) {
    if (name.empty() || manifest.Name == name) return {};
    return Refused("\"name\" is " + Quoted(manifest.Name) + " but the registry key is for " +
                       std::string(name) + ": fix the name",
                   family);
  }
  const std::string fileName = FileName(file, system);
  if (fileName == manifest.Name + ".json") return {};
  return Refused("\"name\" is " + Quoted(manifest.Name) + " but the file is called " + fileName +
                     ": rename the file or fix the name",
                 family);
}

}  // namespace

std::string_view BrowserMessageText(TBrowserMessage message) {
  switch (message) {
    case TBrowserMessage::None:
      return "";
    case TBrowserMessage::HostNotFound:
      return "Specified native messaging host not found.";
    case TBrowserMessage::Forbidden:
      return "Access to the specified native messaging host is forbidden.";
    case TBrowserMessage::FailedToStart:
      return "Failed to start native messaging host.";
    case TBrowserMessage::HostExited:
      return "Native host has exited.";
    case TBrowserMessage::CommunicationError:
      return "Error when communicating with the native messaging host.";
    case TBrowserMessage::InvalidJSON:
      return "The sender sent an invalid JSON message; message ignored.";
    case TBrowserMessage::DisabledByPolicy:
      return "Access to the native messaging host was disabled by the system administrator.";
    case TBrowserMessage::InvalidName:
      return "Invalid native messaging host name specified.";
    case TBrowserMessage::NoSuchApplication:
      return "No such native application";
    case TBrowserMessage::UnexpectedError:
      return "An unexpected error occurred";
  }
  return "";
}

TManifestProblem ReadHostManifest(std::string_view text, TBrowserFamily family,
                                  THostManifest& manifest) {
  const bool chromium = family == TBrowserFamily::Chromium;
  const TDialectText read = AsBrowserReads(text, family);
  if (!read.Problem.empty()) return Refused(read.Problem, family);
  const std::string_view json = read.Json;
  const TParseResult parsed = ParseJSON(json);
  if (parsed.Status != TParseStatus::Document) {
    return Refused(std::string("the manifest is not valid JSON: browsers ignore it; fix its "
                               "syntax (no trailing commas") +
                       (chromium ? ")" : " or comments)"),
                   family);
  }
  if (parsed.Root.Kind != TJSONKind::Object) {
    return Refused("the manifest is JSON but not an object", family);
  }
  if (TManifestProblem p = ReadMembers(json, parsed.Members, family, manifest); !p.Text.empty()) {
    return p;
  }
  if (chromium && HasLoneSurrogate(json)) {
    return Refused(
        "a string in it has half of a UTF-16 surrogate pair (\\ud800 to \\udfff alone), which "
        "Chromium's reader refuses wherever it is",
        family);
  }
  return {};
}

TManifestProblem ManifestProblem(const THostManifest& manifest, const std::string& file,
                                 std::string_view name, TBrowserFamily family, TSystem system) {
  const bool chromium = family == TBrowserFamily::Chromium;
  if (TManifestProblem p = FieldProblem(manifest, family); !p.Text.empty()) return p;
  if (TManifestProblem p = chromium ? OriginsProblem(manifest) : ExtensionsProblem(manifest);
      !p.Text.empty()) {
    return p;
  }
  if (TManifestProblem p = NameProblem(manifest, file, name, family, system); !p.Text.empty()) {
    return p;
  }
  // Chromium reads the manifest and then finds that it lets no extension in.
  if (chromium && manifest.AllowedIds.empty()) {
    return Problem(manifest.AllowedOrigins.empty()
                       ? "\"allowed_origins\" is empty: no extension may start the host"
                       : "\"allowed_origins\" names no extension: no extension may start the host",
                   family, TBrowserMessage::Forbidden);
  }
  if (system != TSystem::Windows && !IsAbsolutePath(manifest.Path, system)) {
    return Refused("\"path\" " + Quoted(manifest.Path) +
                       " is relative: on Linux and macOS it must be absolute",
                   family);
  }
  return {};
}

std::string HostProgram(const THostManifest& manifest, const std::string& file,
                        TBrowserFamily family, TSystem system) {
  if (system != TSystem::Windows) return manifest.Path;
  std::string path = manifest.Path;
  // Firefox's own step before it starts the host: cmd.exe would read a / as a switch.
  if (family == TBrowserFamily::Firefox) std::replace(path.begin(), path.end(), '/', '\\');
  if (IsAbsolutePath(path, system)) return path;
  return ParentFolder(file, system) + "\\" + path;
}

std::vector<std::string> BrowserArguments(const THostManifest& manifest,
                                          const std::string& manifestPath, TBrowserFamily family,
                                          TSystem system) {
  const std::string id = manifest.AllowedIds.empty() ? "" : manifest.AllowedIds[0];
  if (family == TBrowserFamily::Firefox) return {manifestPath, id};
  // The caller's origin, whatever path the manifest's pattern has.
  std::vector<std::string> arguments = {id.empty() ? "" : "chrome-extension://" + id + "/"};
  if (system == TSystem::Windows) arguments.push_back("--parent-window=0");
  return arguments;
}
