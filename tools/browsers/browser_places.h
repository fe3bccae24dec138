#pragma once

#include <optional>
#include <string>
#include <vector>

#include "browser_table.h"
#include "manifest_places.h"

// The browser table applied to this machine (Linux, macOS): the user's variables, which
// folders and programs exist. Implemented in browser_places_posix.cpp, beside ManifestPlaces.

// The OS whose folders apply: lookup's, else this one.
TBrowserOs LookupOs(const TLookup& lookup);

// HOME and the config-home variables as they are here, with lookup's profile folder.
TBrowserEnvironment EnvironmentHere(const TLookup& lookup);

// The browser named, or empty with why in error: unknown, refused, or without any folder on
// the lookup's OS.
std::optional<TBrowser> BrowserHere(const std::string& name, const TLookup& lookup,
                                    std::string& error);

// Whether browser shows on this machine: its data folder, its Flatpak or its program.
bool Present(const TBrowser& browser, TBrowserOs os);

// Chromium's snap, which cannot start native hosts: ~/snap/chromium or /snap/chromium without
// a Chromium profile of its own.
bool ChromiumIsSnap(const TBrowserEnvironment& environment);

// The system folders of browser to write under root: every one it may read, but /usr/lib64
// only where the system has one of its own.
std::vector<std::string> SystemTargets(const TBrowser& browser, const std::string& root);
