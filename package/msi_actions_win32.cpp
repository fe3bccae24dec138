// The Windows Installer package's custom actions (echo-host-msi.dll, in its Binary table): the
// registry values that register the host with the browsers are written and removed here rather
// than from the Registry table, whose values an uninstallation removes whoever has changed them
// since; and an installation tapped by nm-client --tap is untapped before its files go.
#include <windows.h>
// (after windows.h, whose types they use)
#include <msi.h>
#include <msiquery.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "registration_plan.h"
#include "text_win32.h"

namespace {

constexpr const wchar_t* KHost = L"echo_host";

// The vendors' keys, and which of the package's manifests each names.
struct TVendor {
  const char* Key;
  const char* Manifest;
  const wchar_t* Browser;  // as nm-client --browser names one that reads Key
};
constexpr TVendor KVendors[] = {
    {"Software\\Google\\Chrome\\NativeMessagingHosts\\echo_host", "echo_host.json", L"chrome"},
    {"Software\\Chromium\\NativeMessagingHosts\\echo_host", "echo_host.json", L"chromium"},
    {"Software\\Microsoft\\Edge\\NativeMessagingHosts\\echo_host", "echo_host.json", L"edge"},
    {"Software\\Mozilla\\NativeMessagingHosts\\echo_host", "echo_host-firefox.json", L"firefox"},
};

std::wstring Property(MSIHANDLE install, const wchar_t* name) {
  DWORD size = 0;
  wchar_t none[1] = {};
  if (MsiGetPropertyW(install, name, none, &size) != ERROR_MORE_DATA) return {};
  std::wstring value(++size, L'\0');
  if (MsiGetPropertyW(install, name, value.data(), &size) != ERROR_SUCCESS) return {};
  value.resize(size);
  return value;
}

// Into the installation's log; for ERROR and WARNING also a message box in an interactive one.
void Say(MSIHANDLE install, INSTALLMESSAGE kind, const std::string& text) {
  const MSIHANDLE record = MsiCreateRecord(1);
  // The text goes in a field, where brackets in a path are not read as properties.
  MsiRecordSetStringW(record, 0, L"echo-host: [1]");
  MsiRecordSetStringW(record, 1, Wide(text).c_str());
  UINT buttons = 0;
  if (kind == INSTALLMESSAGE_ERROR) buttons = MB_OK | MB_ICONERROR;
  if (kind == INSTALLMESSAGE_WARNING) buttons = MB_OK | MB_ICONWARNING;
  MsiProcessMessage(install, INSTALLMESSAGE(kind | buttons), record);
  MsiCloseHandle(record);
}

HKEY RootOf(TRegistrationScope scope) {
  return scope == TRegistrationScope::User ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

// The key's default value: its text if it is a string, else words for what it is. (A 32-bit
// package and the browsers read the 32-bit view.)
std::optional<std::string> DefaultValue(TRegistrationScope scope, const std::string& key) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(RootOf(scope), Wide(key).c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY,
                    &opened) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  DWORD type = 0, size = 0;
  std::optional<std::string> value;
  if (RegQueryValueExW(opened, nullptr, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    size = DWORD(text.size()) * DWORD(sizeof(wchar_t));
    const bool read =
        RegQueryValueExW(opened, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(text.data()),
                         &size) == ERROR_SUCCESS;
    if (read && (type == REG_SZ || type == REG_EXPAND_SZ)) {
      text.resize(wcsnlen(text.c_str(), size / sizeof(wchar_t)));
      value = Narrow(text);
    } else {
      value = "a value that is not a string (type " + std::to_string(type) + ")";
    }
  }
  RegCloseKey(opened);
  return value;
}

std::vector<TRegistrationKey> Keys(const std::wstring& folder) {
  std::vector<TRegistrationKey> keys;
  for (const TVendor& vendor : KVendors) {
    keys.push_back({vendor.Key, Narrow(folder) + vendor.Manifest,
                    DefaultValue(TRegistrationScope::User, vendor.Key),
                    DefaultValue(TRegistrationScope::Machine, vendor.Key)});
  }
  return keys;
}

// Removes key and the keys above it that it leaves empty, up to Software.
void RemoveEmptyKeys(HKEY root, std::wstring key) {
  for (std::size_t cut; (cut = key.rfind(L'\\')) != std::wstring::npos;) {
    HKEY opened = nullptr;
    DWORD subkeys = 1, values = 1;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &opened) ==
        ERROR_SUCCESS) {
      RegQueryInfoKeyW(opened, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values,
                       nullptr, nullptr, nullptr, nullptr);
      RegCloseKey(opened);
    }
    if (subkeys != 0 || values != 0 ||
        RegDeleteKeyExW(root, key.c_str(), KEY_WOW64_32KEY, 0) != ERROR_SUCCESS)
      return;
    key.resize(cut);
  }
}

// What was done, in words; ok false where a value could not be written.
std::string Apply(const TRegistrationStep& step, bool& ok) {
  const std::wstring key = Wide(step.Key);
  const std::string where = RootedKey(step.Scope, step.Key);
  if (step.Set) {
    HKEY created = nullptr;
    const std::wstring value = Wide(step.Value);
    LSTATUS status = RegCreateKeyExW(RootOf(step.Scope), key.c_str(), 0, nullptr, 0,
                                     KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &created, nullptr);
    if (status == ERROR_SUCCESS) {
      status =
          RegSetValueExW(created, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                         DWORD(value.size() + 1) * DWORD(sizeof(wchar_t)));
      RegCloseKey(created);
    }
    ok = status == ERROR_SUCCESS;
    return ok ? "wrote " + where + ": " + step.Value
              : "could not write " + where + ": " + Message(DWORD(status));
  }
  // Only while it is still the value this package saw as its own.
  if (DefaultValue(step.Scope, step.Key) != step.Value) return "left " + where + " as it is";
  HKEY opened = nullptr;
  LSTATUS status =
      RegOpenKeyExW(RootOf(step.Scope), key.c_str(), 0, KEY_SET_VALUE | KEY_WOW64_32KEY, &opened);
  if (status == ERROR_SUCCESS) {
    status = RegDeleteValueW(opened, nullptr);
    RegCloseKey(opened);
  }
  if (status != ERROR_SUCCESS) return "could not remove " + where + ": " + Message(DWORD(status));
  RemoveEmptyKeys(RootOf(step.Scope), key);
  return "removed " + where;
}

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Runs command line, its output into the log; false if it could not be run or failed.
bool RunLogged(MSIHANDLE install, std::wstring command) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read = nullptr, write = nullptr;
  if (!CreatePipe(&read, &write, &inherit, 65536)) return false;
  SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = startup.hStdError = write;
  startup.hStdInput = nullptr;
  PROCESS_INFORMATION process{};
  const bool started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE,
                                      CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process);
  CloseHandle(write);
  if (!started) {
    CloseHandle(read);
    return false;
  }
  // Its few lines fit in the pipe: it is waited for first, so that one that hangs is ended.
  DWORD status = 1;
  if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 1);
  } else {
    GetExitCodeProcess(process.hProcess, &status);
  }
  std::string output;
  char block[4096];
  for (DWORD got = 0; ReadFile(read, block, sizeof block, &got, nullptr) && got > 0;)
    output.append(block, got);
  CloseHandle(read);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (!output.empty()) Say(install, INSTALLMESSAGE_INFO, output);
  return status == 0;
}

// Whether product is installed in context (for the current user, when per user).
bool InstalledIn(const std::wstring& product, MSIINSTALLCONTEXT context) {
  wchar_t state[8] = {};
  DWORD size = 8;
  return MsiGetProductInfoExW(product.c_str(), nullptr, context, L"State", state, &size) ==
             ERROR_SUCCESS &&
         std::wstring(state) == L"5";
}

// An uninstallation in a scope the product is not installed in would remove another's values
// and leave its files with no way to remove them: why it is refused, or empty.
std::string WrongScope(MSIHANDLE install, TRegistrationScope scope) {
  const std::wstring product = Property(install, L"ProductCode");
  const bool perUser = scope == TRegistrationScope::User;
  if (InstalledIn(product, perUser ? MSIINSTALLCONTEXT_USERUNMANAGED : MSIINSTALLCONTEXT_MACHINE))
    return {};
  // (Wine's msiexec runs the removal of a product that is not installed.)
  if (!InstalledIn(product, perUser ? MSIINSTALLCONTEXT_MACHINE : MSIINSTALLCONTEXT_USERUNMANAGED))
    return "echo-host is not installed, for this user or for all users: there is nothing to "
           "remove. Nothing was changed.";
  return std::string("echo-host is installed ") +
         (perUser ? "for all users" : "for this user only") + ", not " +
         (perUser ? "for this user only" : "for all users") + ": uninstall it with msiexec /x " +
         Narrow(product) + (perUser ? " ALLUSERS=1" : "") +
         ", or from the list of installed programs. Nothing was changed.";
}

// For UntapInstalled: the folder, the scope, then each manifest with a browser whose key names
// it (nm-client --untap finds the manifest through the browser's key), tab-separated.
std::wstring UntapData(const std::wstring& folder, TRegistrationScope scope,
                       const TRegistrationPlan& plan) {
  std::wstring data = folder + L"\n" + (scope == TRegistrationScope::User ? L"user" : L"system");
  std::wstring seen;
  for (const TVendor& vendor : KVendors) {
    const std::wstring manifest = Wide(vendor.Manifest) + L"\n";
    const bool ours =
        std::any_of(plan.Steps.begin(), plan.Steps.end(),
                    [&](const TRegistrationStep& step) { return step.Key == vendor.Key; });
    if (!ours || seen.find(manifest) != std::wstring::npos) continue;
    seen += manifest;
    data += L"\n" + Wide(vendor.Manifest) + L"\t" + vendor.Browser;
  }
  return data;
}

// The scope being installed to: per machine where ALLUSERS is 1 (Windows Installer makes 2 one
// or the other before the actions run), per user otherwise, as msiexec takes it.
TRegistrationScope ScopeOf(MSIHANDLE install) {
  return Property(install, L"ALLUSERS") == L"1" ? TRegistrationScope::Machine
                                                : TRegistrationScope::User;
}

// Whether this run removes the package: REMOVE=ALL, or its files' component going (as when
// the one feature is removed by name, which sets REMOVE=ALL only after InstallValidate).
bool Removing(MSIHANDLE install) {
  INSTALLSTATE installed = INSTALLSTATE_UNKNOWN, action = INSTALLSTATE_UNKNOWN;
  return Property(install, L"REMOVE") == L"ALL" ||
         (MsiGetComponentStateW(install, L"Manifests", &installed, &action) == ERROR_SUCCESS &&
          action == INSTALLSTATE_ABSENT);
}

// The installation folder, with its closing backslash; empty if it is not known.
std::wstring TargetFolder(MSIHANDLE install) {
  DWORD size = 0;
  wchar_t none[1] = {};
  if (MsiGetTargetPathW(install, L"INSTALLDIR", none, &size) != ERROR_MORE_DATA) return {};
  std::wstring folder(++size, L'\0');
  if (MsiGetTargetPathW(install, L"INSTALLDIR", folder.data(), &size) != ERROR_SUCCESS) return {};
  folder.resize(size);
  return folder;
}

UINT Refuse(MSIHANDLE install, const std::string& why) {
  Say(install, INSTALLMESSAGE_ERROR, why);
  return ERROR_INSTALL_FAILURE;
}

}  // namespace

// Immediate, before an older version is removed: refuses an installation where another program
// has registered echo_host in this scope, and an uninstallation in a scope the product is not
// installed in; warns of a registration in the other scope.
extern "C" __declspec(dllexport) UINT __stdcall CheckRegistrations(MSIHANDLE install) {
  const TRegistrationScope scope = ScopeOf(install);
  const std::wstring folder = TargetFolder(install);
  if (folder.empty()) return Refuse(install, "the installation folder is not known");
  if (!Property(install, L"REMOVE").empty()) {
    const std::string wrong = WrongScope(install, scope);
    return wrong.empty() ? ERROR_SUCCESS : Refuse(install, wrong);
  }
  const TRegistrationPlan plan = PlanRegistrations(Keys(folder), scope, false);
  if (!plan.Refusal.empty()) return Refuse(install, plan.Refusal);
  for (const std::string& warning : plan.Warnings) Say(install, INSTALLMESSAGE_WARNING, warning);
  return ERROR_SUCCESS;
}

// Immediate, once the older version is gone and what is removed is known: hands the deferred
// actions their steps, which undo to what is there now.
extern "C" __declspec(dllexport) UINT __stdcall PlanRegistrations(MSIHANDLE install) {
  const TRegistrationScope scope = ScopeOf(install);
  const bool removing = Removing(install);
  const std::wstring folder = TargetFolder(install);
  if (folder.empty()) return Refuse(install, "the installation folder is not known");
  const TRegistrationPlan plan = PlanRegistrations(Keys(folder), scope, removing);
  if (!plan.Refusal.empty()) return Refuse(install, plan.Refusal);
  for (const std::string& note : plan.Notes) Say(install, INSTALLMESSAGE_INFO, note);
  // Each deferred action's data is the property of its name.
  const std::wstring in = scope == TRegistrationScope::User ? L"User" : L"Machine";
  MsiSetPropertyW(install, (L"Apply" + in).c_str(), Wide(EncodeSteps(plan.Steps)).c_str());
  MsiSetPropertyW(install, (L"Undo" + in).c_str(), Wide(EncodeSteps(plan.Undo)).c_str());
  if (removing)
    MsiSetPropertyW(install, (L"Untap" + in).c_str(), UntapData(folder, scope, plan).c_str());
  return ERROR_SUCCESS;
}

// Deferred (and, with the steps that undo them, rollback): carries out the planned steps.
extern "C" __declspec(dllexport) UINT __stdcall ApplySteps(MSIHANDLE install) {
  bool written = true;
  for (const TRegistrationStep& step :
       DecodeSteps(Narrow(Property(install, L"CustomActionData")))) {
    bool ok = true;
    const std::string done = Apply(step, ok);
    Say(install, ok ? INSTALLMESSAGE_INFO : INSTALLMESSAGE_ERROR, done);
    written = written && ok;
  }
  // An installation that could not register its host has failed (and is rolled back).
  return written ? ERROR_SUCCESS : ERROR_INSTALL_FAILURE;
}

// Deferred, on uninstalling: a manifest of the package's that nm-client --tap has tapped is
// untapped by the package's own nm-client, so that the recorder's wrapper goes with it.
extern "C" __declspec(dllexport) UINT __stdcall UntapInstalled(MSIHANDLE install) {
  std::wistringstream lines(Property(install, L"CustomActionData"));
  std::wstring folder, scope;
  std::getline(lines, folder);
  std::getline(lines, scope);
  for (std::wstring line; std::getline(lines, line);) {
    const std::size_t tab = line.find(L'\t');
    if (tab == std::wstring::npos) continue;
    const std::wstring manifest = folder + line.substr(0, tab), browser = line.substr(tab + 1);
    if (!Exists(manifest + L".untapped")) continue;
    const std::wstring command = L"\"" + folder + L"nm-client.exe\" --untap " + KHost +
                                 L" --browser " + browser + L" --scope " + scope;
    if (!RunLogged(install, command)) {
      Say(install, INSTALLMESSAGE_WARNING,
          "could not untap " + Narrow(manifest) + ": the recorder's files stay beside it");
    }
  }
  return ERROR_SUCCESS;
}
