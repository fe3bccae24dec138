#pragma once

#include <optional>
#include <string>
#include <vector>

// The policies an administrator sets that decide whether a Chromium-family browser starts a
// native messaging host, as the browser reads them from a folder of policy files (Linux:
// /etc/chromium/policies and the like), from the registry (Windows: a key such as
// Software\Policies\Google\Chrome under HKLM and HKCU) or from managed preferences (macOS:
// /Library/Managed Preferences). Only mandatory policies count: Chromium asks whether each
// preference is managed, and a recommended one is not.

struct TNativeMessagingPolicy {
  std::optional<std::vector<std::string>> Blocklist;  // NativeMessagingBlocklist
  std::optional<std::vector<std::string>> Allowlist;  // NativeMessagingAllowlist
  std::optional<bool> UserLevelHosts;                 // NativeMessagingUserLevelHosts
  // NativeHostsExecutablesLaunchDirectly (Windows): an .exe host started without cmd.exe.
  std::optional<bool> ExecutablesLaunchDirectly;
  // The file (Windows: the registry key) that set each, for the check's line.
  std::string BlocklistFile, AllowlistFile, UserLevelHostsFile, ExecutablesLaunchDirectlyFile;
  std::vector<std::string> Notes;  // files that could not be read, recommended ones set
};

// The policies set in folder (PolicyFolder's), as Chromium reads them: on POSIX every file of its
// managed/ in the order of their names, a later file's value over an earlier one's, or, for a
// .plist file, ReadManagedPreferences's; on Windows the registry key folder under HKLM, and under
// HKCU for each policy HKLM does not set.
TNativeMessagingPolicy ReadNativeMessagingPolicy(const std::string& folder);

// macOS: the policies forced by managed preferences, file being the user's
// (/Library/Managed Preferences/<user>/<domain>.plist), whose values stand over those of the
// machine's beside its folder (/Library/Managed Preferences/<domain>.plist), key by key; or the
// machine's alone. Plain preferences that set them get a note, not a value.
TNativeMessagingPolicy ReadManagedPreferences(const std::string& file);

// POSIX: a policy file's bytes; none, with why, where they cannot be read or are too many.
std::optional<std::string> PolicyFileBytes(const std::string& file, std::string& why);

// What the policies do to host name: Blocked (the blocklist names it or "*", and the allowlist
// does not name it), SystemOnly (user-level manifests are not read), and why, naming the policy
// and the file that sets it.
struct TPolicyEffect {
  bool Blocked = false;
  bool SystemOnly = false;
  std::string Why;
};
TPolicyEffect PolicyEffect(const TNativeMessagingPolicy& policy, const std::string& name);

// Strict JSON text with the commas before a closing bracket taken out: Chromium reads policies
// (files, and JSON held in registry values) with trailing commas allowed.
std::string WithoutTrailingCommas(const std::string& json);
