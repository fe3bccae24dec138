#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "browser_places.h"
#include "files.h"
#include "manifest_places.h"
#include "safe_file.h"
#include "this_os.h"
#include "this_system.h"

namespace {

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The name of the user whose managed preferences count: $USER, else the password database's
// for this process's user (one with a slash, which no account has, is passed over).
std::string UserName() {
  std::string name = Variable("USER");
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
    const passwd* entry = getpwuid(geteuid());
    name = entry != nullptr && entry->pw_name != nullptr ? entry->pw_name : "";
  }
  return name.find('/') == std::string::npos ? name : "";
}

// macOS: the user's managed preferences file for browser's preference domain (the machine's
// where the user's name is not known), or empty for a browser without one. Google Chrome reads
// com.google.Chrome whatever the channel, Edge com.microsoft.Edge; the others their app's own
// bundle ID.
std::string MacPolicyFile(const std::string& browser, const TLookup& lookup) {
  static const std::pair<const char*, const char*> domains[] = {
      {"chrome", "com.google.Chrome"},
      {"chrome-beta", "com.google.Chrome"},
      {"chrome-dev", "com.google.Chrome"},
      {"chrome-canary", "com.google.Chrome"},
      {"chrome-for-testing", "com.google.ChromeForTesting"},
      {"chromium", "org.chromium.Chromium"},
      {"edge", "com.microsoft.Edge"},
      {"edge-beta", "com.microsoft.Edge"},
      {"edge-dev", "com.microsoft.Edge"},
      {"edge-canary", "com.microsoft.Edge"},
      {"brave", "com.brave.Browser"},
      {"brave-beta", "com.brave.Browser.beta"},
      {"brave-nightly", "com.brave.Browser.nightly"},
  };
  const std::string user = UserName();
  for (const auto& [name, domain] : domains) {
    if (browser == name) {
      return lookup.Root + "/Library/Managed Preferences/" + (user.empty() ? "" : user + "/") +
             domain + ".plist";
    }
  }
  return {};
}

}  // namespace

TBrowserOs LookupOs(const TLookup& lookup) {
  return OsNamed(lookup.Os).value_or(ThisBrowserOs());
}

TBrowserEnvironment EnvironmentHere(const TLookup& lookup) {
  TBrowserEnvironment environment;
  environment.Home = Variable("HOME");
  environment.XdgConfigHome = Variable("XDG_CONFIG_HOME");
  environment.ChromeConfigHome = Variable("CHROME_CONFIG_HOME");
  environment.UserDataDir = lookup.UserDataDir;
  while (environment.UserDataDir.size() > 1 && environment.UserDataDir.back() == '/')
    environment.UserDataDir.pop_back();
  return environment;
}

std::optional<TBrowser> BrowserHere(const std::string& name, const TLookup& lookup,
                                    std::string& error) {
  if (!IsKnownBrowser(name)) {
    error = "unknown browser '" + name + "' (see --help)";
    return std::nullopt;
  }
  if (error = WhyRefused(name); !error.empty()) return std::nullopt;
  const TBrowserOs os = LookupOs(lookup);
  std::optional<TBrowser> browser = DescribeBrowser(name, os, EnvironmentHere(lookup));
  if (!browser) error = "there is no " + name + " for this system (" + OsName(os) + ")";
  return browser;
}

// Whether folder holds anything but NativeMessagingHosts: installing a manifest for a browser
// makes its folder, which alone does not mean the browser has run here.
bool HoldsMoreThanManifests(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return false;
  bool more = false;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != ".." && name != "NativeMessagingHosts") more = true;
  }
  closedir(dir);
  return more;
}

bool Present(const TBrowser& browser, TBrowserOs os) {
  if (HoldsMoreThanManifests(browser.DataFolder)) return true;
  if (!browser.FlatpakId.empty() && IsFolder("/var/lib/flatpak/app/" + browser.FlatpakId))
    return true;
  const std::string home = Variable("HOME");
  for (const std::string& program : browser.Programs) {
    if (os == TBrowserOs::MacOs) {
      // One app bundle per browser.
      if (IsFolder("/Applications/" + program + ".app") ||
          IsFolder(home + "/Applications/" + program + ".app"))
        return true;
    } else if (!FoundOnPath(program).empty()) {
      return true;
    }
  }
  return false;
}

bool ChromiumIsSnap(const TBrowserEnvironment& environment) {
  TBrowserEnvironment defaults = environment;
  defaults.UserDataDir.clear();
  const std::optional<TBrowser> chromium = DescribeBrowser("chromium", TBrowserOs::Linux, defaults);
  return (IsFolder(environment.Home + "/snap/chromium") || IsFolder("/snap/chromium")) &&
         !IsFolder(chromium->DataFolder);
}

std::vector<std::string> SystemTargets(const TBrowser& browser, const std::string& root) {
  std::vector<std::string> targets;
  for (const std::string& folder : browser.SystemFolders) {
    if (folder.rfind("/usr/lib64/", 0) == 0) {
      struct stat lib64, lib;
      const bool own = stat((root + "/usr/lib64").c_str(), &lib64) == 0 && S_ISDIR(lib64.st_mode) &&
                       !(stat((root + "/usr/lib").c_str(), &lib) == 0 &&
                         lib.st_ino == lib64.st_ino && lib.st_dev == lib64.st_dev);
      if (!own) continue;
    }
    targets.push_back(folder);
  }
  return targets;
}

std::string PolicyFolder(const std::string& browser, const TLookup& lookup) {
  if (LookupOs(lookup) == TBrowserOs::MacOs) return MacPolicyFile(browser, lookup);
  // Each product's own folder, whatever the channel.
  static const std::pair<const char*, const char*> folders[] = {
      {"chromium", "/etc/chromium/policies"},
      {"chrome", "/etc/opt/chrome/policies"},
      {"edge", "/etc/opt/edge/policies"},
      {"brave", "/etc/brave/policies"},
  };
  const std::string product = browser.substr(0, browser.find('-'));
  for (const auto& [name, folder] : folders) {
    if (product == name) return lookup.Root + folder;
  }
  return {};
}

std::vector<TManifestPlace> ManifestPlaces(const std::string& name, const std::string& browser,
                                           const std::string& scope, const TLookup& lookup,
                                           std::string& error) {
  const std::optional<TBrowser> found = BrowserHere(browser, lookup, error);
  if (!found) return {};
  std::vector<std::string> files;
  std::vector<std::string> scopes;
  if (scope != "system" && !found->UserFolder.empty()) {
    files.push_back(found->UserFolder + "/" + name + ".json");
    scopes.emplace_back("user");
  }
  if (scope != "user") {
    for (const std::string& folder : found->SystemFolders) {
      files.push_back(lookup.Root + folder + "/" + name + ".json");
      scopes.emplace_back("system");
    }
  }
  std::vector<TManifestPlace> places;
  for (std::size_t i = 0; i < files.size(); ++i) {
    TManifestPlace place;
    place.Scope = scopes[i];
    place.Family = found->Family;
    place.Where = files[i];
    if (std::string unused; !ResolvedPath(files[i], unused).empty()) place.File = files[i];
    places.push_back(place);
  }
  return places;
}

std::vector<std::string> CheckedBrowsers() {
  std::vector<std::string> names;
  for (const auto* list : {&NativeBrowsers(), &FlatpakBrowsers()}) {
    for (const std::string& name : *list) {
      if (DescribeBrowser(name, ThisBrowserOs(), EnvironmentHere({}))) names.push_back(name);
    }
  }
  return names;
}

bool BrowserPresent(const std::string& browser, const TLookup& lookup) {
  std::string unused;
  const std::optional<TBrowser> found = BrowserHere(browser, lookup, unused);
  return found && Present(*found, LookupOs(lookup));
}
