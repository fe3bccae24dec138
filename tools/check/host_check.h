#pragma once

#include <optional>
#include <string>
#include <vector>

#include "browser_policy.h"
#include "host_manifest.h"
#include "host_session.h"
#include "manifest_places.h"

// Whether a browser can start a host from where it is installed, and why not.

// "chromium" or "firefox", as --check-manifest names the families.
std::optional<TBrowserFamily> FamilyNamed(const std::string& name);

// The manifest and the host as a browser of family would take them from a file, or the problem.
struct TResolvedHost {
  std::string Problem;
  TLaunch Launch;
  TBrowserFamily Family = TBrowserFamily::Chromium;
  THostManifest Manifest;
};

// Reads and judges the manifest in file as a browser of family does, and whether the host it
// names can be started (forEveryone: by every user's browser). name: the host asked for, where
// the file's own name does not say it (Windows), or empty.
// root: the tree the system folders lie under (--root), whose own folders above are this
// machine's, not the target's, and are not judged.
TResolvedHost ResolveManifest(const std::string& file, TBrowserFamily family, bool forEveryone,
                              const std::string& name, const std::string& root = {});

// The same for the manifest that place names.
TResolvedHost ResolvePlace(const TManifestPlace& place, bool forEveryone, const std::string& name,
                           const std::string& root = {});

// Makes launch start the host as the browser that read policy does (Windows: an .exe without
// cmd.exe under NativeHostsExecutablesLaunchDirectly).
void FollowLaunchPolicy(TLaunch& launch, const TNativeMessagingPolicy& policy);

// Starts the host as a browser does, sends it one message, expects an answer, closes its input
// and expects it to end, all within timeoutMs: empty for ok, else the first problem.
std::string CheckHost(const TResolvedHost& host, int timeoutMs);

// Why the host's manifest does not let in an extension named (extensionIds for the Chromium
// family, firefoxIds for Firefox), in the browser's words; empty if it lets in all of them.
std::string DisallowedId(const TResolvedHost& host, const std::vector<std::string>& extensionIds,
                         const std::vector<std::string>& firefoxIds);

// What --check is asked.
struct TCheckOptions {
  std::string Name;
  std::vector<std::string> Browsers;      // as --browser names them; empty: every one known here
  std::string Scope;                      // "user", "system", or empty for both
  std::string UserDataDir;                // a Chromium-family profile folder given by the user
  std::vector<std::string> ExtensionIds;  // must be allowed, when given
  std::vector<std::string> FirefoxIds;
  int TimeoutMs = 5000;
  std::string Root;  // system folders under it (a tree filled for another system)
  std::string Os;    // another OS's folders: "linux" or "macos"
  // Hints name scripts/install-host's options rather than nm-client's.
  bool AsInstallHost = false;
  std::string InvokedAs = "nm-client";  // this program, as the user ran it
};

// For each browser and scope, one line: "ok", or the problem in plain words (and the manifest
// it is about). 0 if every manifest found is ok, 1 if one is not or none is found, 2 for a
// browser it cannot say.
int CheckInstalled(const TCheckOptions& options);
