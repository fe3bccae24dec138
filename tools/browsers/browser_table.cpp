#include "browser_table.h"

#include <algorithm>
#include <sstream>

namespace {

// What a folder of the table starts from.
enum class TBase {
  None,
  ChromeConfig,  // $CHROME_CONFIG_HOME, else $XDG_CONFIG_HOME, else ~/.config
  XdgConfig,     // $XDG_CONFIG_HOME, else ~/.config (Brave reads only this)
  Home,
  Support,  // ~/Library/Application Support
  Flatpak,  // ~/.var/app/<app id>
};

struct TRow {
  const char* Name;
  TBrowserOs Os;
  TBrowserFamily Family;
  TBase Base;
  const char* Data;      // the data folder under Base
  const char* User;      // the user folder under Base; "" for none
  const char* System;    // system folders, separated by '|'
  const char* Programs;  // separated by '|'
  const char* FlatpakId;
};

constexpr auto KLinux = TBrowserOs::Linux;
constexpr auto KMac = TBrowserOs::MacOs;
constexpr auto KChromium = TBrowserFamily::Chromium;
constexpr auto KFirefox = TBrowserFamily::Firefox;
constexpr const char* KChromeSystem = "/etc/opt/chrome/native-messaging-hosts";
constexpr const char* KEdgeSystem = "/etc/opt/edge/native-messaging-hosts";
constexpr const char* KMacChromeSystem = "/Library/Google/Chrome/NativeMessagingHosts";
constexpr const char* KMacEdgeSystem = "/Library/Microsoft/Edge/NativeMessagingHosts";
constexpr const char* KMacChromeUser = "Google/Chrome/NativeMessagingHosts";
constexpr const char* KHosts = "/NativeMessagingHosts";  // a Chromium profile's user folder

// A Chromium-family browser whose user folder is <data>/NativeMessagingHosts has User "+".
const TRow KRows[] = {
    {"chrome", KLinux, KChromium, TBase::ChromeConfig, "google-chrome", "+", KChromeSystem,
     "google-chrome|google-chrome-stable", ""},
    {"chrome-beta", KLinux, KChromium, TBase::ChromeConfig, "google-chrome-beta", "+",
     KChromeSystem, "google-chrome-beta", ""},
    {"chrome-dev", KLinux, KChromium, TBase::ChromeConfig, "google-chrome-unstable", "+",
     KChromeSystem, "google-chrome-unstable", ""},
    {"chrome-for-testing", KLinux, KChromium, TBase::ChromeConfig, "google-chrome-for-testing", "+",
     "", "", ""},
    {"chromium", KLinux, KChromium, TBase::ChromeConfig, "chromium", "+",
     "/etc/chromium/native-messaging-hosts", "chromium|chromium-browser", ""},
    {"edge", KLinux, KChromium, TBase::ChromeConfig, "microsoft-edge", "+", KEdgeSystem,
     "microsoft-edge|microsoft-edge-stable", ""},
    {"edge-beta", KLinux, KChromium, TBase::ChromeConfig, "microsoft-edge-beta", "+", KEdgeSystem,
     "microsoft-edge-beta", ""},
    {"edge-dev", KLinux, KChromium, TBase::ChromeConfig, "microsoft-edge-dev", "+", KEdgeSystem,
     "microsoft-edge-dev", ""},
    {"brave", KLinux, KChromium, TBase::XdgConfig, "BraveSoftware/Brave-Browser", "+", "",
     "brave-browser|brave", ""},
    {"brave-beta", KLinux, KChromium, TBase::XdgConfig, "BraveSoftware/Brave-Browser-Beta", "+", "",
     "brave-browser-beta", ""},
    {"brave-nightly", KLinux, KChromium, TBase::XdgConfig, "BraveSoftware/Brave-Browser-Nightly",
     "+", "", "brave-browser-nightly", ""},
    {"vivaldi", KLinux, KChromium, TBase::ChromeConfig, "vivaldi", "+", "",
     "vivaldi|vivaldi-stable", ""},
    {"vivaldi-snapshot", KLinux, KChromium, TBase::ChromeConfig, "vivaldi-snapshot", "+", "",
     "vivaldi-snapshot", ""},
    // Opera documents only Chrome's system folder on Linux.
    {"opera", KLinux, KChromium, TBase::ChromeConfig, "opera", "", KChromeSystem, "opera", ""},
    // Each build reads one of the two system folders, as it was configured (/usr/lib64 on
    // Fedora and SUSE).
    {"firefox", KLinux, KFirefox, TBase::Home, ".mozilla/firefox",
     ".mozilla/native-messaging-hosts",
     "/usr/lib/mozilla/native-messaging-hosts|/usr/lib64/mozilla/native-messaging-hosts",
     "firefox|firefox-esr", ""},
    {"firefox-snap", KLinux, KFirefox, TBase::Home, ".mozilla/firefox",
     ".mozilla/native-messaging-hosts",
     "/usr/lib/mozilla/native-messaging-hosts|/usr/lib64/mozilla/native-messaging-hosts",
     "firefox|firefox-esr", ""},
    {"librewolf", KLinux, KFirefox, TBase::Home, ".librewolf", ".librewolf/native-messaging-hosts",
     "", "librewolf", ""},
    // Inside the sandbox $XDG_CONFIG_HOME is the app's own config folder, and the app's
    // ~/.mozilla (or ~/.librewolf) is kept in its own folder too.
    {"chromium-flatpak", KLinux, KChromium, TBase::Flatpak, "",
     "config/chromium/NativeMessagingHosts", "", "", "org.chromium.Chromium"},
    {"chrome-flatpak", KLinux, KChromium, TBase::Flatpak, "",
     "config/google-chrome/NativeMessagingHosts", "", "", "com.google.Chrome"},
    {"brave-flatpak", KLinux, KChromium, TBase::Flatpak, "",
     "config/BraveSoftware/Brave-Browser/NativeMessagingHosts", "", "", "com.brave.Browser"},
    {"edge-flatpak", KLinux, KChromium, TBase::Flatpak, "",
     "config/microsoft-edge/NativeMessagingHosts", "", "", "com.microsoft.Edge"},
    {"vivaldi-flatpak", KLinux, KChromium, TBase::Flatpak, "",
     "config/vivaldi/NativeMessagingHosts", "", "", "com.vivaldi.Vivaldi"},
    {"firefox-flatpak", KLinux, KFirefox, TBase::Flatpak, "", ".mozilla/native-messaging-hosts", "",
     "", "org.mozilla.firefox"},
    {"librewolf-flatpak", KLinux, KFirefox, TBase::Flatpak, "", ".librewolf/native-messaging-hosts",
     "", "", "io.gitlab.librewolf-community"},

    {"chrome", KMac, KChromium, TBase::Support, "Google/Chrome", "+", KMacChromeSystem,
     "Google Chrome", ""},
    {"chrome-beta", KMac, KChromium, TBase::Support, "Google/Chrome Beta", "+", KMacChromeSystem,
     "Google Chrome Beta", ""},
    {"chrome-dev", KMac, KChromium, TBase::Support, "Google/Chrome Dev", "+", KMacChromeSystem,
     "Google Chrome Dev", ""},
    {"chrome-canary", KMac, KChromium, TBase::Support, "Google/Chrome Canary", "+",
     KMacChromeSystem, "Google Chrome Canary", ""},
    {"chrome-for-testing", KMac, KChromium, TBase::Support, "Google/Chrome for Testing", "+", "",
     "Google Chrome for Testing", ""},
    {"chromium", KMac, KChromium, TBase::Support, "Chromium", "+",
     "/Library/Application Support/Chromium/NativeMessagingHosts", "Chromium", ""},
    {"edge", KMac, KChromium, TBase::Support, "Microsoft Edge", "+", KMacEdgeSystem,
     "Microsoft Edge", ""},
    {"edge-beta", KMac, KChromium, TBase::Support, "Microsoft Edge Beta", "+", KMacEdgeSystem,
     "Microsoft Edge Beta", ""},
    {"edge-dev", KMac, KChromium, TBase::Support, "Microsoft Edge Dev", "+", KMacEdgeSystem,
     "Microsoft Edge Dev", ""},
    {"edge-canary", KMac, KChromium, TBase::Support, "Microsoft Edge Canary", "+", KMacEdgeSystem,
     "Microsoft Edge Canary", ""},
    // Brave and Opera on macOS read Chrome's user folder, not their own.
    {"brave", KMac, KChromium, TBase::Support, "BraveSoftware/Brave-Browser", KMacChromeUser, "",
     "Brave Browser", ""},
    {"brave-beta", KMac, KChromium, TBase::Support, "BraveSoftware/Brave-Browser-Beta",
     KMacChromeUser, "", "Brave Browser Beta", ""},
    {"brave-nightly", KMac, KChromium, TBase::Support, "BraveSoftware/Brave-Browser-Nightly",
     KMacChromeUser, "", "Brave Browser Nightly", ""},
    {"vivaldi", KMac, KChromium, TBase::Support, "Vivaldi", "+", "", "Vivaldi", ""},
    {"vivaldi-snapshot", KMac, KChromium, TBase::Support, "Vivaldi Snapshot", "+", "",
     "Vivaldi Snapshot", ""},
    {"opera", KMac, KChromium, TBase::Support, "com.operasoftware.Opera", KMacChromeUser, "",
     "Opera", ""},
    {"firefox", KMac, KFirefox, TBase::Support, "Firefox", "Mozilla/NativeMessagingHosts",
     "/Library/Application Support/Mozilla/NativeMessagingHosts", "Firefox", ""},
    {"librewolf", KMac, KFirefox, TBase::Support, "librewolf", "LibreWolf/NativeMessagingHosts", "",
     "LibreWolf", ""},
};

std::vector<std::string> Split(const char* text) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, '|');) {
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

std::string BaseFolder(TBase base, const TRow& row, const TBrowserEnvironment& environment) {
  std::string xdg =
      environment.XdgConfigHome.empty() ? environment.Home + "/.config" : environment.XdgConfigHome;
  switch (base) {
    case TBase::ChromeConfig:
      return environment.ChromeConfigHome.empty() ? xdg : environment.ChromeConfigHome;
    case TBase::XdgConfig:
      return xdg;
    case TBase::Home:
      return environment.Home;
    case TBase::Support:
      return environment.Home + "/Library/Application Support";
    case TBase::Flatpak:
      return environment.Home + "/.var/app/" + row.FlatpakId;
    case TBase::None:
      break;
  }
  return {};
}

std::string Under(const std::string& base, const std::string& relative) {
  return relative.empty() ? base : base + "/" + relative;
}

}  // namespace

const std::vector<std::string>& NativeBrowsers() {
  static const std::vector<std::string> KNames = {
      "chrome",   "chrome-beta", "chrome-dev",    "chrome-canary", "chrome-for-testing",
      "chromium", "edge",        "edge-beta",     "edge-dev",      "edge-canary",
      "brave",    "brave-beta",  "brave-nightly", "vivaldi",       "vivaldi-snapshot",
      "opera",    "firefox",     "librewolf"};
  return KNames;
}

const std::vector<std::string>& FlatpakBrowsers() {
  static const std::vector<std::string> KNames = {
      "chromium-flatpak", "chrome-flatpak",  "brave-flatpak",    "edge-flatpak",
      "vivaldi-flatpak",  "firefox-flatpak", "librewolf-flatpak"};
  return KNames;
}

bool IsKnownBrowser(const std::string& name) {
  const auto has = [&](const std::vector<std::string>& names) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  return has(NativeBrowsers()) || has(FlatpakBrowsers()) || name == "firefox-snap" ||
         name == "chromium-snap";
}

std::string WhyRefused(const std::string& name) {
  if (name != "chromium-snap") return {};
  return "Chromium's snap cannot start native messaging hosts (its confinement forbids it): "
         "install Chromium as a Debian package or from Flathub (org.chromium.Chromium, then "
         "--browser chromium-flatpak)";
}

std::optional<TBrowser> DescribeBrowser(const std::string& name, TBrowserOs os,
                                        const TBrowserEnvironment& environment) {
  const auto row = std::find_if(std::begin(KRows), std::end(KRows),
                                [&](const TRow& r) { return r.Os == os && name == r.Name; });
  if (row == std::end(KRows)) return std::nullopt;
  TBrowser browser;
  browser.Name = name;
  browser.Family = row->Family;
  const std::string base = BaseFolder(row->Base, *row, environment);
  browser.DataFolder = Under(base, row->Data);
  const std::string user = row->User;
  if (user == "+") {
    browser.UserFolder = browser.DataFolder + KHosts;
  } else if (!user.empty()) {
    browser.UserFolder = Under(base, user);
  }
  browser.SystemFolders = Split(row->System);
  browser.Programs = Split(row->Programs);
  browser.FlatpakId = row->FlatpakId;
  if (!environment.UserDataDir.empty() && browser.Family == TBrowserFamily::Chromium) {
    browser.DataFolder = environment.UserDataDir;
    browser.UserFolder = environment.UserDataDir + KHosts;
  }
  return browser;
}

std::string OsName(TBrowserOs os) {
  return os == TBrowserOs::MacOs ? "macOS" : "Linux";
}

std::optional<TBrowserOs> OsNamed(const std::string& name) {
  if (name == "linux") return TBrowserOs::Linux;
  if (name == "macos") return TBrowserOs::MacOs;
  return std::nullopt;
}
