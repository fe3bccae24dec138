// macOS: a Chromium-family browser takes as mandatory policy only what CFPreferences says is
// forced for its domain (policy_loader_mac.mm: CFPreferencesAppValueIsForced), which is what
// the managed preferences hold: /Library/Managed Preferences/<user>/<domain>.plist, then
// /Library/Managed Preferences/<domain>.plist, the first that has a key giving its value
// (CFPreferences searches the user's managed domain before the machine's). Plain preferences
// (~/Library/Preferences/<domain>.plist) are only recommended, which the native messaging
// checks do not take.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "browser_policy.h"
#include "property_list.h"

namespace {

namespace fs = std::filesystem;

struct TPreferences {
  std::string File;
  TPlistValue Dict;
};

// The dict of file; none if there is no file, and a note too if it cannot be read.
std::optional<TPreferences> ReadPreferences(const std::string& file,
                                            std::vector<std::string>& notes) {
  std::error_code error;
  if (fs::symlink_status(file, error).type() == fs::file_type::not_found) return std::nullopt;
  // Not opened unless it is a file: a FIFO would hold the check until someone wrote to it.
  if (fs::status(file, error).type() != fs::file_type::regular) {
    notes.push_back(file + ": not a regular file, so its native messaging policies are not known");
    return std::nullopt;
  }
  if (std::ifstream probe(file, std::ios::binary); !probe) {
    notes.push_back(file + ": cannot be read here (" + std::strerror(errno) +
                    "), so its native messaging policies are not known");
    return std::nullopt;
  }
  std::string why;
  const std::optional<std::string> bytes = PolicyFileBytes(file, why);
  if (!bytes) {
    notes.push_back(file + ": " + why);
    return std::nullopt;
  }
  TPlistResult read = ReadPropertyList(*bytes);
  if (!read.Value || read.Value->Kind != TPlistKind::Dict) {
    notes.push_back(file + ": not a property list of preferences (" +
                    (read.Problem.empty() ? "not a dict" : read.Problem) +
                    "), which macOS passes over; skipped");
    return std::nullopt;
  }
  return TPreferences{file, std::move(*read.Value)};
}

// A list policy's strings; an element of another type is dropped, and a value that is not an
// array leaves the policy unset (Chromium's ListPolicyHandler).
std::optional<std::vector<std::string>> Strings(const TPlistValue& value) {
  if (value.Kind != TPlistKind::Array) return std::nullopt;
  std::vector<std::string> out;
  for (const TPlistValue& item : value.Items) {
    if (item.Kind == TPlistKind::String) out.push_back(item.Text);
  }
  return out;
}

// Notes for the policies that plain preferences (of the user, of every user) set: not forced,
// they are recommended, which the native messaging checks do not take.
void NoteUnforced(const fs::path& library, const std::string& name,
                  TNativeMessagingPolicy& policy) {
  const char* home = std::getenv("HOME");
  std::vector<fs::path> files = {library / "Preferences" / name};
  if (home != nullptr && *home != '\0')
    files.insert(files.begin(), fs::path(home) / "Library/Preferences" / name);
  for (const fs::path& file : files) {
    std::vector<std::string> unread;  // a plain file that cannot be read changes nothing here
    const std::optional<TPreferences> read = ReadPreferences(file.string(), unread);
    for (const char* key : {"NativeMessagingBlocklist", "NativeMessagingAllowlist",
                            "NativeMessagingUserLevelHosts"}) {
      if (!read || PlistEntry(read->Dict, key) == nullptr) continue;
      policy.Notes.push_back(file.string() + " sets " + key +
                             " as a plain preference, which Chromium takes as recommended and "
                             "does not apply to native messaging; only managed preferences count");
    }
  }
}

}  // namespace

TNativeMessagingPolicy ReadManagedPreferences(const std::string& file) {
  TNativeMessagingPolicy policy;
  const fs::path given(file);
  const bool machineOnly = given.parent_path().filename() == "Managed Preferences";
  const fs::path managed = machineOnly ? given.parent_path() : given.parent_path().parent_path();
  std::vector<TPreferences> forced;
  if (auto read = ReadPreferences(file, policy.Notes)) forced.push_back(std::move(*read));
  if (!machineOnly) {
    if (auto read = ReadPreferences((managed / given.filename()).string(), policy.Notes))
      forced.push_back(std::move(*read));
  }
  // Key by key, the first file that has it.
  const auto first = [&](const char* key, std::string& where) -> const TPlistValue* {
    for (const TPreferences& preferences : forced) {
      if (const TPlistValue* value = PlistEntry(preferences.Dict, key)) {
        where = preferences.File;
        return value;
      }
    }
    return nullptr;
  };
  if (const TPlistValue* value = first("NativeMessagingBlocklist", policy.BlocklistFile))
    policy.Blocklist = Strings(*value);
  if (const TPlistValue* value = first("NativeMessagingAllowlist", policy.AllowlistFile))
    policy.Allowlist = Strings(*value);
  // Only a boolean: an integer (as `defaults write -int` writes) fails Chromium's type check.
  const TPlistValue* user = first("NativeMessagingUserLevelHosts", policy.UserLevelHostsFile);
  if (user != nullptr && user->Kind == TPlistKind::Boolean) policy.UserLevelHosts = user->Boolean;
  NoteUnforced(managed.parent_path(), given.filename().string(), policy);
  return policy;
}
