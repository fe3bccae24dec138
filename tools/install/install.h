#pragma once

#include <optional>
#include <string>
#include <vector>

// Placing a host where browsers find it: writing its manifests (and Flatpak wrappers, and a
// copy of the host for every user), removing what was written, and listing where browsers
// look. Linux and macOS (install_posix.cpp); on Windows the package does this (install_win32.cpp
// says so).

struct TInstallOptions {
  std::string Name;
  std::string Host;                       // empty: echo-host beside nm-client
  bool HostGiven = false;                 // --host given (an empty one is refused)
  std::vector<std::string> Browsers;      // names, "installed" or "all"; empty: the default
  std::vector<std::string> ExtensionIds;  // Chromium family
  std::vector<std::string> FirefoxIds;
  std::string Scope;                    // "user", "system", or empty: not given
  std::optional<std::string> CopyHost;  // the folder, with the system scope
  std::string UserDataDir;
  std::string Root;  // system folders under it
  std::string Os;    // "linux" or "macos"; empty: this one
  bool DryRun = false;
  // Messages start "install-host:" and name its options (--system rather than --scope system).
  bool AsInstallHost = false;
};

// The folder --copy-host copies into when it names none.
inline constexpr const char* KDefaultCopyFolder = "/usr/local/lib/echo-host";

// Writes the manifests; 0, or 2 with one line on standard error, having written nothing.
int InstallHost(const TInstallOptions& options);

// Removes, for the browsers named (every one when none is), the manifests and wrappers that
// InstallHost wrote, and the host's copy once no manifest of ours points at it; 0 or 2.
int UninstallHost(const TInstallOptions& options);

// Prints for each browser and scope the manifests it would consider, in its order, one a line:
// browser, scope, family and file, separated by tabs; 0 or 2.
int LocateHost(const TInstallOptions& options);
