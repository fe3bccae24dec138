#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host_manifest.h"

// Where browsers look for a host's manifest on this machine (browser_places_posix.cpp,
// registry_win32.cpp), and the one a browser uses (manifest_places.cpp).

// One place where a browser looks for a host's manifest.
struct TManifestPlace {
  std::string Scope;  // "user" or "system"
  TBrowserFamily Family = TBrowserFamily::Chromium;
  std::string Where;  // the file (Linux, macOS) or registry key (Windows) looked at
  std::string File;   // the manifest found there, empty if none is
  // Windows: found there but unusable (a value of the wrong type, empty, too long), and why. A
  // browser stops at it all the same.
  std::string Unusable;
};

// Where to look beside the defaults: system folders under Root (a tree being filled for
// another system), a Chromium-family profile started with --user-data-dir, and (Linux, macOS)
// another OS's folders ("linux" or "macos"; empty: this one's).
struct TLookup {
  std::string Root;
  std::string UserDataDir;
  std::string Os;
};

// Every place where browser (as --browser names it) looks for the manifest of host name, in
// its order, in scope ("user", "system", or empty for both). Empty, with why in error, for a
// browser it cannot say.
std::vector<TManifestPlace> ManifestPlaces(const std::string& name, const std::string& browser,
                                           const std::string& scope, const TLookup& lookup,
                                           std::string& error);

// The folder of the administrator's policy files (…/policies, with managed/ and recommended/)
// that browser reads, under lookup's root (Windows: its policy key, such as
// Software\Policies\Google\Chrome, under HKLM and HKCU; macOS: the user's managed preferences
// file, /Library/Managed Preferences/<user>/<domain>.plist); empty where it has none.
std::string PolicyFolder(const std::string& browser, const TLookup& lookup);

// The browsers whose every place --check looks at when none is named, as --browser names them.
std::vector<std::string> CheckedBrowsers();

// Whether browser (as --browser names it) is installed here: its folder or its program is.
bool BrowserPresent(const std::string& browser, const TLookup& lookup);

// The manifest browser would use for host name, in scope if given, or empty with why.
struct TLocated {
  TManifestPlace Place;
  std::string Problem;
};
TLocated Locate(const std::string& name, const std::string& browser, const std::string& scope,
                const TLookup& lookup = {});

// The Flatpak app whose folder (~/.var/app/<app>/) holds the manifest file, if any.
std::optional<std::string> FlatpakAppOf(const std::string& manifestFile);
