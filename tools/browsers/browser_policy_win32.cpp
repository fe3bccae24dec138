#include <windows.h>

#include <cstring>
#include <map>

#include "browser_policy.h"
#include "json_tree.h"
#include "text_win32.h"

// The policies as Chromium's PolicyLoaderWin reads them: every value and subkey of the policy key
// (RegistryDict::ReadRegistry), HKLM's over HKCU's policy by policy, converted to each policy's
// type (ConvertRegistryValue).

namespace {

// A value as Chromium keeps it: a string (REG_SZ, REG_EXPAND_SZ expanded) or a number (a
// REG_DWORD of 4 bytes); other types it leaves out.
struct TValue {
  bool IsString = false;
  std::string Text;
  int Number = 0;
};

// Chromium reads the registry in its own process's view: a 64-bit browser's on 64-bit Windows.
REGSAM BrowserView() {
  BOOL wow64 = FALSE;
  IsWow64Process(GetCurrentProcess(), &wow64);
  return wow64 ? KEY_WOW64_64KEY : 0;
}

std::optional<TValue> Converted(DWORD type, const std::vector<BYTE>& data) {
  if (type == REG_DWORD || type == REG_DWORD_BIG_ENDIAN) {
    if (data.size() != 4) return std::nullopt;
    const bool big = type == REG_DWORD_BIG_ENDIAN;
    std::uint32_t number = 0;
    for (int i = 0; i < 4; ++i) number = (number << 8) | data[std::size_t(big ? i : 3 - i)];
    return TValue{false, {}, static_cast<int>(number)};
  }
  if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
  std::wstring text(data.size() / sizeof(wchar_t), L'\0');
  std::memcpy(text.data(), data.data(), text.size() * sizeof(wchar_t));
  text = text.substr(0, text.find(L'\0'));
  if (type == REG_EXPAND_SZ) {
    const DWORD size = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
    std::wstring expanded(size, L'\0');
    if (size > 0 && ExpandEnvironmentStringsW(text.c_str(), expanded.data(), size) == size) {
      text = expanded.substr(0, size - 1);
    }
  }
  return TValue{true, Narrow(text), 0};
}

// Every value of key (path under root) that Chromium keeps, by name; none if it is not there.
std::optional<std::map<std::string, TValue>> Values(HKEY root, const std::string& path) {
  HKEY key;
  if (RegOpenKeyExW(root, Wide(path).c_str(), 0, KEY_QUERY_VALUE | BrowserView(), &key) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::map<std::string, TValue> values;
  DWORD nameMax = 0, dataMax = 0;
  RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &nameMax,
                   &dataMax, nullptr, nullptr);
  for (DWORD i = 0;; ++i) {
    std::wstring name(nameMax + 1, L'\0');
    std::vector<BYTE> data(dataMax + 2);
    DWORD nameSize = nameMax + 1, dataSize = dataMax + 2, type = REG_NONE;
    const LSTATUS status =
        RegEnumValueW(key, i, name.data(), &nameSize, nullptr, &type, data.data(), &dataSize);
    if (status != ERROR_SUCCESS) break;
    data.resize(dataSize);
    if (std::optional<TValue> value = Converted(type, data)) {
      values[Narrow(name.substr(0, nameSize))] = *value;
    }
  }
  RegCloseKey(key);
  return values;
}

// base::StringToInt: an optional sign and digits, nothing else, within an int.
bool IsNumber(const std::string& text) {
  std::size_t start = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (start == text.size() || text.size() - start > 10) return false;
  if (text.find_first_not_of("0123456789", start) != std::string::npos) return false;
  const long long number = std::stoll(text.substr(start));
  return number <= (text[0] == '-' ? 2147483648LL : 2147483647LL);
}

// A list of strings in a JSON text, others left out; none if it is no list.
std::optional<std::vector<std::string>> JsonList(const std::string& json) {
  TJSONTreeResult read = BuildJSONTree(WithoutTrailingCommas(json));
  if (!read.Tree || read.Tree->Root().Kind != TJSONKind::Array) return std::nullopt;
  std::vector<std::string> out;
  for (const TJSONNode* element : read.Tree->Children(read.Tree->Root())) {
    if (element->Kind == TJSONKind::String) out.push_back(element->Text);
  }
  return out;
}

struct TRoot {
  HKEY Key;
  const char* Name;
};

// A list policy under root: a subkey of that name, each value with a number for its name (all
// of them, in no order that matters here) a string of the list, or a REG_SZ value holding a JSON
// list. The subkey stands over the value.
bool ReadList(const TRoot& root, const std::string& key,
              const std::map<std::string, TValue>& values, const char* policy,
              std::optional<std::vector<std::string>>& list, std::string& where) {
  const std::string path = key + "\\" + policy;
  if (const auto items = Values(root.Key, path)) {
    list.emplace();
    for (const auto& [name, value] : *items) {
      if (IsNumber(name) && value.IsString) list->push_back(value.Text);
    }
    where = std::string(root.Name) + "\\" + path;
    return true;
  }
  const auto value = values.find(policy);
  if (value == values.end() || !value->second.IsString) return false;
  list = JsonList(value->second.Text);
  if (!list) return false;
  where = std::string(root.Name) + "\\" + key;
  return true;
}

// A boolean policy under root: a REG_DWORD, or a REG_SZ of a number; true unless it is 0.
bool ReadFlag(const TRoot& root, const std::string& key,
              const std::map<std::string, TValue>& values, const char* policy,
              std::optional<bool>& flag, std::string& where) {
  const auto value = values.find(policy);
  if (value == values.end()) return false;
  const TValue& v = value->second;
  if (v.IsString && !IsNumber(v.Text)) return false;
  flag = v.IsString ? std::stoll(v.Text) != 0 : v.Number != 0;
  where = std::string(root.Name) + "\\" + key;
  return true;
}

}  // namespace

TNativeMessagingPolicy ReadNativeMessagingPolicy(const std::string& folder) {
  TNativeMessagingPolicy policy;
  if (folder.empty()) return policy;
  bool blocklist = false, allowlist = false, user = false, direct = false;
  for (const TRoot root : {TRoot{HKEY_LOCAL_MACHINE, "HKLM"}, TRoot{HKEY_CURRENT_USER, "HKCU"}}) {
    const auto values = Values(root.Key, folder);
    if (!values) continue;
    blocklist = blocklist || ReadList(root, folder, *values, "NativeMessagingBlocklist",
                                      policy.Blocklist, policy.BlocklistFile);
    allowlist = allowlist || ReadList(root, folder, *values, "NativeMessagingAllowlist",
                                      policy.Allowlist, policy.AllowlistFile);
    user = user || ReadFlag(root, folder, *values, "NativeMessagingUserLevelHosts",
                            policy.UserLevelHosts, policy.UserLevelHostsFile);
    direct =
        direct || ReadFlag(root, folder, *values, "NativeHostsExecutablesLaunchDirectly",
                           policy.ExecutablesLaunchDirectly, policy.ExecutablesLaunchDirectlyFile);
  }
  return policy;
}
