#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host_manifest.h"

// Where each browser on Linux and macOS reads native messaging host manifests (README.md,
// "Where browsers look", has the table with its sources), and what shows that it is installed.

enum class TBrowserOs { Linux, MacOs };

// What the folders depend on: the user's home and the variables that move Chromium's
// <config-home>, and a Chromium-family profile started with --user-data-dir.
struct TBrowserEnvironment {
  std::string Home;
  std::string XdgConfigHome;     // empty: unset
  std::string ChromeConfigHome;  // empty: unset
  std::string UserDataDir;       // empty: the browser's default profile folder
};

// One browser on one OS.
struct TBrowser {
  std::string Name;  // as --browser names it
  TBrowserFamily Family = TBrowserFamily::Chromium;
  std::string UserFolder;                  // empty: none
  std::vector<std::string> SystemFolders;  // in the browser's order; empty: none documented
  // The browser's user-data folder: it shows that the browser has been used, and holds its
  // profiles and their extensions (for Firefox ~/.mozilla/firefox).
  std::string DataFolder;
  std::vector<std::string> Programs;  // on PATH (Linux) or app bundles (macOS)
  std::string FlatpakId;              // empty: not a Flatpak
};

// Every browser the table knows on some OS, as --browser names them, sandboxed ones last.
const std::vector<std::string>& NativeBrowsers();
const std::vector<std::string>& FlatpakBrowsers();

// Whether name is a browser of the table, on any OS, or one that is known and refused.
bool IsKnownBrowser(const std::string& name);

// Why a known browser is refused outright (Chromium's snap), or empty.
std::string WhyRefused(const std::string& name);

// The browser on os, or empty where the table has no folder for it there.
std::optional<TBrowser> DescribeBrowser(const std::string& name, TBrowserOs os,
                                        const TBrowserEnvironment& environment);

// "Linux" or "macOS".
std::string OsName(TBrowserOs os);

// The OS named by --os ("linux" or "macos"), or empty.
std::optional<TBrowserOs> OsNamed(const std::string& name);
