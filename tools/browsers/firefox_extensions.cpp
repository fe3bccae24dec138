#include <array>

#include "installed_extensions.h"
#include "json_tree.h"

namespace {

// Add-ons that come with the browser (XPIProvider's built-in and system locations).
bool IsBuiltIn(const std::string& location) {
  constexpr std::array<std::string_view, 4> KBuiltIn = {"app-builtin", "app-builtin-addons",
                                                        "app-system-defaults", "app-system-addons"};
  for (std::string_view builtIn : KBuiltIn) {
    if (location == builtIn) return true;
  }
  return false;
}

bool IsTrue(const TJSONNode* node) {
  return node != nullptr && node->Kind == TJSONKind::True;
}

bool EndsWithXpi(const std::string& path) {
  if (path.size() < 4) return false;
  std::string end = path.substr(path.size() - 4);
  for (char& c : end) c = char(c | 0x20);
  return end == ".xpi";
}

std::string Trimmed(std::string_view text) {
  const std::size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string_view::npos) return "";
  return std::string(text.substr(begin, text.find_last_not_of(" \t\r") - begin + 1));
}

// One [ProfileN] section of profiles.ini as far as it has been read.
struct TIniProfile {
  std::string Name;
  std::string Path;
  bool Relative = false;
};

void AddProfile(const TIniProfile& section, const std::string& root,
                std::vector<TBrowserProfile>& profiles) {
  if (section.Path.empty()) return;
  const std::string folder = section.Relative ? JoinedPath(root, section.Path) : section.Path;
  profiles.push_back({section.Name.empty() ? section.Path : section.Name, folder});
}

}  // namespace

std::vector<TBrowserProfile> FirefoxProfiles(std::string_view profilesIni,
                                             const std::string& root) {
  std::vector<TBrowserProfile> profiles;
  std::optional<TIniProfile> section;  // inside a [Profile...] section
  while (!profilesIni.empty()) {
    const std::size_t newline = profilesIni.find('\n');
    const std::string line = Trimmed(profilesIni.substr(0, newline));
    profilesIni.remove_prefix(newline == std::string_view::npos ? profilesIni.size() : newline + 1);
    if (line.starts_with('[')) {
      if (section) AddProfile(*section, root, profiles);
      section.reset();
      if (line.starts_with("[Profile")) section.emplace();
      continue;
    }
    const std::size_t equals = line.find('=');
    if (!section || equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    const std::string value = line.substr(equals + 1);
    if (key == "Name") section->Name = value;
    if (key == "Path") section->Path = value;
    if (key == "IsRelative") section->Relative = value == "1";
  }
  if (section) AddProfile(*section, root, profiles);
  return profiles;
}

TExtensionListing FirefoxExtensions(std::string_view extensionsJson,
                                    const TBrowserProfile& profile) {
  TExtensionListing listing;
  const TJSONTreeResult parsed = BuildJSONTree(extensionsJson);
  if (!parsed.Tree) {
    listing.Notes.push_back(JoinedPath(profile.Folder, "extensions.json") + ": " + parsed.Problem +
                            "; skipped");
    return listing;
  }
  const TJSONTree& tree = *parsed.Tree;
  const TJSONNode* addons = tree.Find({"addons"});
  if (addons == nullptr || addons->Kind != TJSONKind::Array) return listing;
  for (const TJSONNode* addon : tree.Children(*addons)) {
    const std::string type = StringOf(tree.Find(*addon, {"type"})).value_or("extension");
    const std::string location = StringOf(tree.Find(*addon, {"location"})).value_or("");
    const auto id = StringOf(tree.Find(*addon, {"id"}));
    if (!id || type != "extension" || IsBuiltIn(location) ||
        IsTrue(tree.Find(*addon, {"isSystem"})) || IsTrue(tree.Find(*addon, {"isBuiltin"}))) {
      continue;
    }
    TInstalledExtension extension;
    extension.Id = *id;
    extension.Name = StringOf(tree.Find(*addon, {"defaultLocale", "name"})).value_or("");
    extension.ProfileName = profile.Name;
    extension.ProfileFolder = profile.Folder;
    extension.Location = location;
    extension.Path = StringOf(tree.Find(*addon, {"path"})).value_or("");
    // about:debugging's temporary add-ons, and add-ons placed as a folder rather than an .xpi.
    extension.Unpacked =
        location == "app-temporary" || (!extension.Path.empty() && !EndsWithXpi(extension.Path));
    const TJSONNode* active = tree.Find(*addon, {"active"});
    extension.Disabled = (active != nullptr && active->Kind == TJSONKind::False) ||
                         IsTrue(tree.Find(*addon, {"userDisabled"})) ||
                         IsTrue(tree.Find(*addon, {"appDisabled"})) ||
                         IsTrue(tree.Find(*addon, {"softDisabled"})) ||
                         IsTrue(tree.Find(*addon, {"embedderDisabled"}));
    listing.Extensions.push_back(std::move(extension));
  }
  return listing;
}
