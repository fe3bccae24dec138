#include <windows.h>

#include <cstring>
#include <vector>

#include "manifest_places.h"
#include "text_win32.h"

// Where each browser finds a host's manifest in the registry, and how it reads the value there
// (README.md, "How the browsers find and start a host on Windows").

namespace {

// The default value of a key as it is stored: none if the key or the value does not exist.
struct TRawValue {
  bool Exists = false;
  DWORD Type = REG_NONE;
  std::vector<BYTE> Data;
};

TRawValue ReadRaw(HKEY root, const std::wstring& key, REGSAM view) {
  TRawValue raw;
  HKEY opened;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE | view, &opened) != ERROR_SUCCESS) {
    return raw;
  }
  DWORD size = 0;
  LSTATUS status = RegQueryValueExW(opened, nullptr, nullptr, &raw.Type, nullptr, &size);
  for (int tries = 0; status == ERROR_SUCCESS && tries < 3; ++tries) {
    raw.Data.resize(size);
    status = RegQueryValueExW(opened, nullptr, nullptr, &raw.Type, raw.Data.data(), &size);
    if (status == ERROR_SUCCESS) raw.Data.resize(size);
    if (status != ERROR_MORE_DATA) break;
    status = ERROR_SUCCESS;  // it grew meanwhile: again
  }
  RegCloseKey(opened);
  raw.Exists = status == ERROR_SUCCESS;
  return raw;
}

// The text of a string value, up to its first NUL, as wchar_t-based readers take it.
std::wstring TextOf(const TRawValue& raw) {
  std::wstring text(raw.Data.size() / sizeof(wchar_t), L'\0');
  std::memcpy(text.data(), raw.Data.data(), text.size() * sizeof(wchar_t));
  return text.substr(0, text.find(L'\0'));
}

const char* TypeName(DWORD type) {
  switch (type) {
    case REG_SZ:
      return "REG_SZ";
    case REG_EXPAND_SZ:
      return "REG_EXPAND_SZ";
    case REG_DWORD:
      return "REG_DWORD";
    case REG_MULTI_SZ:
      return "REG_MULTI_SZ";
    case REG_QWORD:
      return "REG_QWORD";
    case REG_BINARY:
      return "REG_BINARY";
    default:
      return "value of another type";
  }
}

// What a browser makes of a place's value: passed over (neither field set), the manifest's path,
// or why it stops there and fails.
struct TReading {
  std::wstring File;
  std::string Unusable;
};

// base::win::RegKey::ReadValue into a std::wstring: a REG_SZ or REG_EXPAND_SZ (expanded) of at
// most 1024 characters with its NUL, before and after expansion; any other value, or a longer
// one, fails the read, and Chromium goes on to the next place. An empty string it takes, and
// then fails: the manifest's path must be absolute.
TReading ChromiumReading(const TRawValue& raw) {
  constexpr std::size_t KMaxChars = 1024;
  if (!raw.Exists || (raw.Type != REG_SZ && raw.Type != REG_EXPAND_SZ)) return {};
  if (raw.Data.size() > KMaxChars * sizeof(wchar_t)) return {};
  std::wstring value = TextOf(raw);
  if (raw.Type == REG_EXPAND_SZ) {
    wchar_t expanded[KMaxChars];
    const DWORD size = ExpandEnvironmentStringsW(value.c_str(), expanded, KMaxChars);
    if (size == 0 || size > KMaxChars) return {};
    value = expanded;
  }
  if (value.empty()) {
    return {{},
            std::string("an empty ") + TypeName(raw.Type) +
                ", where it needs the manifest's full path"};
  }
  return {value, {}};
}

// WindowsRegistry.readRegKey and NativeManifests' _winLookup: only a REG_SZ is a path, "/" read as
// "\"; an empty one, a REG_DWORD of 0 or a value of another type is passed over; a REG_DWORD of
// another number or a REG_MULTI_SZ is taken, and then fails (it is no string).
TReading FirefoxReading(const TRawValue& raw) {
  if (!raw.Exists) return {};
  if (raw.Type == REG_SZ) {
    std::wstring value = TextOf(raw);
    for (wchar_t& c : value) c = c == L'/' ? L'\\' : c;
    return {value, {}};
  }
  const bool zero = raw.Type == REG_DWORD && raw.Data.size() >= 4 && raw.Data[0] == 0 &&
                    raw.Data[1] == 0 && raw.Data[2] == 0 && raw.Data[3] == 0;
  if ((raw.Type == REG_DWORD && !zero) || raw.Type == REG_MULTI_SZ) {
    return {{}, std::string("a ") + TypeName(raw.Type) + ", where it needs a REG_SZ"};
  }
  return {};
}

// The registry's view of a root key: HKCU has one (its Software is shared by both views); HKLM
// has a 32-bit and a 64-bit one on 64-bit Windows, and one on 32-bit Windows.
struct TView {
  REGSAM Flag;
  const char* Label;
};

std::vector<TView> Views(bool machine) {
  BOOL wow64 = FALSE;
  IsWow64Process(GetCurrentProcess(), &wow64);
  if (!machine || !wow64) return {{0, ""}};
  return {{KEY_WOW64_32KEY, " (32-bit view)"}, {KEY_WOW64_64KEY, " (64-bit view)"}};
}

// Where each browser's key is under HKCU and HKLM, in the order it reads them.
struct TWindowsBrowser {
  const char* Name;
  const char* Shown;  // as a sentence names it
  TBrowserFamily Family;
  std::vector<const char*> Keys;  // within one view, in order
  const char* PolicyKey;          // its administrators' policies, under HKLM and HKCU
};

const TWindowsBrowser KBrowsers[] = {
    {"chrome",
     "Chrome",
     TBrowserFamily::Chromium,
     {"Software\\Google\\Chrome\\NativeMessagingHosts"},
     "Software\\Policies\\Google\\Chrome"},
    // Chromium's own builds fall back on Chrome's key in each view.
    {"chromium",
     "Chromium",
     TBrowserFamily::Chromium,
     {"Software\\Chromium\\NativeMessagingHosts", "Software\\Google\\Chrome\\NativeMessagingHosts"},
     "Software\\Policies\\Chromium"},
    // Brave is built with Chromium's branding: Chromium's keys, in the same order, and its own
    // policies.
    {"brave",
     "Brave",
     TBrowserFamily::Chromium,
     {"Software\\Chromium\\NativeMessagingHosts", "Software\\Google\\Chrome\\NativeMessagingHosts"},
     "Software\\Policies\\BraveSoftware\\Brave"},
    {"edge",
     "Edge",
     TBrowserFamily::Chromium,
     {"Software\\Microsoft\\Edge\\NativeMessagingHosts"},
     "Software\\Policies\\Microsoft\\Edge"},
    // Firefox's policies (Software\Policies\Mozilla\Firefox) have none on native messaging.
    {"firefox",
     "Firefox",
     TBrowserFamily::Firefox,
     {"Software\\Mozilla\\NativeMessagingHosts"},
     ""},
};

struct TRoot {
  HKEY Key;
  const char* Name;
  const char* Scope;
};

// One place of browser's, read as it reads it.
TManifestPlace PlaceAt(const TWindowsBrowser& browser, const TRoot& root, const TView& view,
                       const std::string& key) {
  TManifestPlace place;
  place.Scope = root.Scope;
  place.Family = browser.Family;
  place.Where = std::string(root.Name) + "\\" + key + view.Label;
  const TRawValue raw = ReadRaw(root.Key, Wide(key), view.Flag);
  const TReading reading =
      browser.Family == TBrowserFamily::Firefox ? FirefoxReading(raw) : ChromiumReading(raw);
  place.File = Narrow(reading.File);
  if (!reading.Unusable.empty()) {
    place.Unusable =
        "its value is " + reading.Unusable + ": " + browser.Shown + " stops there and fails";
  }
  return place;
}

const TWindowsBrowser* Named(const std::string& browser) {
  for (const TWindowsBrowser& b : KBrowsers) {
    if (browser == b.Name) return &b;
  }
  return nullptr;
}

}  // namespace

std::string PolicyFolder(const std::string& browser, const TLookup&) {
  const TWindowsBrowser* found = Named(browser);
  return found ? found->PolicyKey : "";
}

std::vector<TManifestPlace> ManifestPlaces(const std::string& name, const std::string& browser,
                                           const std::string& scope, const TLookup&,
                                           std::string& error) {
  const TWindowsBrowser* found = Named(browser);
  if (!found) {
    error = "on Windows, --browser is chrome, chromium, brave, edge or firefox, not " + browser;
    return {};
  }
  const TRoot roots[] = {{HKEY_CURRENT_USER, "HKCU", "user"},
                         {HKEY_LOCAL_MACHINE, "HKLM", "system"}};
  std::vector<TManifestPlace> places;
  for (const TRoot& root : roots) {
    if (!scope.empty() && scope != root.Scope) continue;
    for (const TView& view : Views(root.Key == HKEY_LOCAL_MACHINE)) {
      for (const char* key : found->Keys) {
        places.push_back(PlaceAt(*found, root, view, std::string(key) + "\\" + name));
      }
    }
  }
  return places;
}

std::vector<std::string> CheckedBrowsers() {
  std::vector<std::string> names;
  for (const TWindowsBrowser& b : KBrowsers) names.push_back(b.Name);
  return names;
}

// The registry tells whether a browser's key is there; a missing browser shows as no manifest.
bool BrowserPresent(const std::string&, const TLookup&) {
  return true;
}
