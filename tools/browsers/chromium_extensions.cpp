#include <initializer_list>
#include <unordered_map>

#include "installed_extensions.h"
#include "json_tree.h"

namespace {

// Locations of extensions that come with the browser (extensions/common/mojom/manifest.mojom:
// kComponent, kExternalComponent).
bool IsBuiltIn(const std::string& location) {
  return location == "5" || location == "10";
}

// Loaded from a folder: kUnpacked (chrome://extensions, "Load unpacked") or kCommandLine
// (--load-extension).
bool IsUnpacked(const std::string& location) {
  return location == "4" || location == "8";
}

// One extension's settings, from up to two files: the first one given wins field by field.
class TMergedSettings {
 public:
  void Add(const TJSONTree& tree, const TJSONNode& entry) { FParts.push_back({&tree, &entry}); }

  const TJSONNode* Field(std::initializer_list<std::string_view> path) const {
    for (const auto& [tree, entry] : FParts) {
      if (const TJSONNode* found = tree->Find(*entry, path)) return found;
    }
    return nullptr;
  }

 private:
  struct TPart {
    const TJSONTree* Tree;
    const TJSONNode* Entry;
  };
  std::vector<TPart> FParts;
};

// Disabled: "state" 0 (before disable_reasons took over), or any disable reason, stored as a
// bit mask by older versions and as a list by newer ones.
bool IsDisabled(const TMergedSettings& settings) {
  const TJSONNode* state = settings.Field({"state"});
  if (state != nullptr && state->Kind == TJSONKind::Number && state->Text == "0") return true;
  const TJSONNode* reasons = settings.Field({"disable_reasons"});
  if (reasons == nullptr) return false;
  if (reasons->Kind == TJSONKind::Number) return reasons->Text != "0";
  return reasons->Kind == TJSONKind::Array && reasons->FirstChild != TJSONNode::KNone;
}

// The extension an entry describes, or none for a partial or built-in entry.
std::optional<TInstalledExtension> Extension(const std::string& id, const TMergedSettings& settings,
                                             const TBrowserProfile& profile) {
  const TJSONNode* location = settings.Field({"location"});
  if (location == nullptr || location->Kind != TJSONKind::Number || IsBuiltIn(location->Text)) {
    return std::nullopt;
  }
  TInstalledExtension extension;
  extension.Id = id;
  extension.Name = StringOf(settings.Field({"manifest", "name"})).value_or("");
  extension.ProfileName = profile.Name;
  extension.ProfileFolder = profile.Folder;
  extension.Location = location->Text;
  extension.Path = StringOf(settings.Field({"path"})).value_or("");
  extension.Unpacked = IsUnpacked(location->Text);
  extension.Disabled = IsDisabled(settings);
  return extension;
}

}  // namespace

std::vector<TBrowserProfile> ChromiumProfiles(std::string_view localState,
                                              const std::string& dataFolder,
                                              std::vector<std::string>& notes) {
  const TJSONTreeResult parsed = BuildJSONTree(localState);
  if (!parsed.Tree) {
    notes.push_back(JoinedPath(dataFolder, "Local State") + ": " + parsed.Problem);
    return {};
  }
  std::vector<TBrowserProfile> profiles;
  const TJSONNode* cache = parsed.Tree->Find({"profile", "info_cache"});
  if (cache == nullptr || cache->Kind != TJSONKind::Object) return profiles;
  for (const TJSONNode* entry : parsed.Tree->Children(*cache)) {
    const std::string name = StringOf(parsed.Tree->Find(*entry, {"name"})).value_or(entry->Name);
    profiles.push_back({name, JoinedPath(dataFolder, entry->Name)});
  }
  return profiles;
}

TExtensionListing ChromiumExtensions(std::string_view preferences,
                                     std::string_view securePreferences,
                                     const TBrowserProfile& profile) {
  TExtensionListing listing;
  std::vector<TJSONTree> trees;
  trees.reserve(2);
  // Secure Preferences first: where the browser protects extensions.settings, it keeps them there.
  for (const auto& [bytes, file] : {std::pair{securePreferences, "Secure Preferences"},
                                    std::pair{preferences, "Preferences"}}) {
    if (bytes.empty()) continue;
    TJSONTreeResult parsed = BuildJSONTree(bytes);
    if (parsed.Tree) {
      trees.push_back(std::move(*parsed.Tree));
    } else {
      listing.Notes.push_back(JoinedPath(profile.Folder, file) + ": " + parsed.Problem +
                              "; skipped");
    }
  }
  std::vector<std::pair<std::string, TMergedSettings>> entries;
  std::unordered_map<std::string, std::size_t> indexOf;
  for (const TJSONTree& tree : trees) {
    const TJSONNode* settings = tree.Find({"extensions", "settings"});
    if (settings == nullptr || settings->Kind != TJSONKind::Object) continue;
    for (const TJSONNode* entry : tree.Children(*settings)) {
      const auto [at, added] = indexOf.try_emplace(entry->Name, entries.size());
      if (added) entries.emplace_back(entry->Name, TMergedSettings());
      entries[at->second].second.Add(tree, *entry);
    }
  }
  for (const auto& [id, settings] : entries) {
    if (auto extension = Extension(id, settings, profile)) {
      listing.Extensions.push_back(std::move(*extension));
    }
  }
  return listing;
}
