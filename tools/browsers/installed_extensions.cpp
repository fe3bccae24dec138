#include "installed_extensions.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

#include "files.h"

namespace {

namespace fs = std::filesystem;

// Paths are UTF-8 here; std::filesystem would take a plain string in the ANSI code page on
// Windows.
fs::path PathOf(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8Of(const fs::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

// The file's bytes, or none if it cannot be read (a missing file among them), is not a regular
// file (a FIFO or a device in a profile would hold the check for ever) or is larger than any
// profile file a browser writes, which is said in notes where given.
std::optional<std::string> ReadBytes(const std::string& file,
                                     std::vector<std::string>* notes = nullptr) {
  std::error_code error;
  if (!fs::is_regular_file(PathOf(file), error)) return std::nullopt;
  std::ifstream in(PathOf(file), std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    bytes.append(buffer, std::size_t(in.gcount()));
    if (bytes.size() > KMaxFileRead) {
      if (notes) {
        notes->push_back(file + ": larger than " + std::to_string(KMaxFileRead >> 20) +
                         " MiB; skipped");
      }
      return std::nullopt;
    }
  }
  if (in.bad()) return std::nullopt;
  return bytes;
}

bool IsFolder(const std::string& path) {
  std::error_code error;
  return fs::is_directory(PathOf(path), error);
}

// Chromium's profile folders beneath dataFolder when "Local State" names none: those holding a
// "Preferences" file, by name.
std::vector<TBrowserProfile> ScannedChromiumProfiles(const std::string& dataFolder) {
  std::vector<TBrowserProfile> profiles;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(PathOf(dataFolder), error)) {
    const std::string name = Utf8Of(entry.path().filename());
    if (fs::is_regular_file(entry.path() / "Preferences", error)) {
      profiles.push_back({name, JoinedPath(dataFolder, name)});
    }
  }
  std::sort(profiles.begin(), profiles.end(),
            [](const auto& a, const auto& b) { return a.Folder < b.Folder; });
  return profiles;
}

// The name in the manifest.json of an extension's folder, localised where it says so.
std::string NameFromFolder(const std::string& folder) {
  const auto manifest = ReadBytes(JoinedPath(folder, "manifest.json"));
  if (!manifest) return "";
  const TManifestName name = ManifestName(*manifest);
  if (name.DefaultLocale.empty()) return name.Name;
  const auto messages = ReadBytes(
      JoinedPath(JoinedPath(JoinedPath(folder, "_locales"), name.DefaultLocale), "messages.json"));
  return messages ? LocalizedName(name.Name, *messages) : name.Name;
}

// Names that the stored settings lack or only refer to, from the extension's own files: unpacked
// ones have an absolute path, packed ones one under the profile's "Extensions".
void CompleteChromiumName(TInstalledExtension& extension) {
  if (!extension.Name.empty() && !extension.Name.starts_with("__MSG_")) return;
  if (extension.Path.empty()) return;
  const std::string folder =
      PathOf(extension.Path).is_absolute()
          ? extension.Path
          : JoinedPath(JoinedPath(extension.ProfileFolder, "Extensions"), extension.Path);
  const std::string name = NameFromFolder(folder);
  if (!name.empty()) extension.Name = name;
}

void Append(TExtensionListing& listing, TExtensionListing&& more) {
  for (auto& extension : more.Extensions) listing.Extensions.push_back(std::move(extension));
  for (auto& note : more.Notes) listing.Notes.push_back(std::move(note));
}

TExtensionListing ChromiumListing(const std::string& dataFolder) {
  TExtensionListing listing;
  std::vector<TBrowserProfile> profiles;
  if (const auto localState = ReadBytes(JoinedPath(dataFolder, "Local State"), &listing.Notes)) {
    profiles = ChromiumProfiles(*localState, dataFolder, listing.Notes);
  }
  if (profiles.empty()) profiles = ScannedChromiumProfiles(dataFolder);
  for (const TBrowserProfile& profile : profiles) {
    const auto preferences = ReadBytes(JoinedPath(profile.Folder, "Preferences"), &listing.Notes);
    const auto secure = ReadBytes(JoinedPath(profile.Folder, "Secure Preferences"), &listing.Notes);
    if (!preferences && !secure) {
      listing.Notes.push_back(profile.Folder + ": no Preferences file");
      continue;
    }
    TExtensionListing more =
        ChromiumExtensions(preferences.value_or(""), secure.value_or(""), profile);
    for (TInstalledExtension& extension : more.Extensions) CompleteChromiumName(extension);
    Append(listing, std::move(more));
  }
  return listing;
}

TExtensionListing FirefoxListing(const std::string& root) {
  TExtensionListing listing;
  std::vector<TBrowserProfile> profiles;
  if (const auto ini = ReadBytes(JoinedPath(root, "profiles.ini"), &listing.Notes)) {
    profiles = FirefoxProfiles(*ini, root);
  } else if (ReadBytes(JoinedPath(root, "extensions.json"))) {
    profiles.push_back({Utf8Of(PathOf(root).filename()), root});
  } else {
    listing.Notes.push_back(root + ": no profiles.ini");
  }
  for (const TBrowserProfile& profile : profiles) {
    // A profile that has not been started yet has no extensions.json.
    if (const auto json =
            ReadBytes(JoinedPath(profile.Folder, "extensions.json"), &listing.Notes)) {
      Append(listing, FirefoxExtensions(*json, profile));
    }
  }
  return listing;
}

// "<id> (<name>)", without the parenthesis when the name is unknown.
std::string Named(const TInstalledExtension& extension) {
  return extension.Name.empty() ? extension.Id : extension.Id + " (" + extension.Name + ")";
}

std::string ProfileOf(const TInstalledExtension& extension) {
  return extension.ProfileName + " (" + Utf8Of(PathOf(extension.ProfileFolder).filename()) + ")";
}

// The ID in an allowed entry: Chromium manifests allow origins.
std::string AllowedId(std::string entry) {
  constexpr std::string_view KScheme = "chrome-extension://";
  if (entry.starts_with(KScheme)) entry.erase(0, KScheme.size());
  if (entry.ends_with('/')) entry.pop_back();
  return entry;
}

std::string NoneInstalledLine(const TExtensionListing& listing, const std::string& dataFolder) {
  std::string line = "warning: none of the allowed extensions is installed in " + dataFolder + "; ";
  std::string unpacked;
  for (const TInstalledExtension& extension : listing.Extensions) {
    if (!extension.Unpacked) continue;
    unpacked += (unpacked.empty() ? "" : ", ") + Named(extension) + " in " + ProfileOf(extension);
  }
  if (!unpacked.empty()) return line + "unpacked extensions there: " + unpacked;
  if (listing.Extensions.empty()) return line + "no extension is installed there";
  return line + "no unpacked extension is installed there";
}

}  // namespace

std::string JoinedPath(const std::string& folder, std::string_view name) {
#ifdef _WIN32
  constexpr char KSeparator = '\\';
#else
  constexpr char KSeparator = '/';
#endif
  if (folder.empty() || folder.back() == '/' || folder.back() == KSeparator) {
    return folder + std::string(name);
  }
  return folder + KSeparator + std::string(name);
}

TExtensionListing InstalledExtensions(TBrowserFamily family, const std::string& dataFolder) {
  if (!IsFolder(dataFolder)) return {{}, {dataFolder + ": no such folder"}};
  return family == TBrowserFamily::Firefox ? FirefoxListing(dataFolder)
                                           : ChromiumListing(dataFolder);
}

std::vector<std::string> ExtensionReport(TBrowserFamily family, const std::string& dataFolder,
                                         const std::vector<std::string>& allowedIds) {
  const TExtensionListing listing = InstalledExtensions(family, dataFolder);
  std::vector<std::string> ids;
  ids.reserve(allowedIds.size());
  for (const std::string& entry : allowedIds) ids.push_back(AllowedId(entry));
  std::vector<std::string> lines;
  for (const TInstalledExtension& extension : listing.Extensions) {
    if (std::find(ids.begin(), ids.end(), extension.Id) == ids.end()) continue;
    lines.push_back("allowed and installed: " + Named(extension) + " in profile " +
                    ProfileOf(extension) + (extension.Disabled ? ", disabled" : ""));
  }
  if (lines.empty()) lines.push_back(NoneInstalledLine(listing, dataFolder));
  for (const std::string& note : listing.Notes) lines.push_back("note: " + note);
  return lines;
}
