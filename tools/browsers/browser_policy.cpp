#include "browser_policy.h"

#include <algorithm>

namespace {

bool Names(const std::optional<std::vector<std::string>>& list, const std::string& name) {
  return list && std::find(list->begin(), list->end(), name) != list->end();
}

}  // namespace

std::string WithoutTrailingCommas(const std::string& json) {
  std::string out;
  bool inString = false;
  for (std::size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (inString) {
      out += c;
      if (c == '\\' && i + 1 < json.size()) out += json[++i];
      if (c == '"') inString = false;
      continue;
    }
    if (c == '"') inString = true;
    if (c == ',') {
      const std::size_t next = json.find_first_not_of(" \t\r\n", i + 1);
      if (next != std::string::npos && (json[next] == '}' || json[next] == ']')) continue;
    }
    out += c;
  }
  return out;
}

TPolicyEffect PolicyEffect(const TNativeMessagingPolicy& policy, const std::string& name) {
  TPolicyEffect effect;
  if (policy.UserLevelHosts == false) {
    effect.SystemOnly = true;
    effect.Why =
        "the policy NativeMessagingUserLevelHosts is false in " + policy.UserLevelHostsFile;
  }
  if (!Names(policy.Blocklist, name) && !Names(policy.Blocklist, "*")) return effect;
  if (Names(policy.Allowlist, name)) return effect;
  effect.Blocked = true;
  effect.Why =
      "the policy NativeMessagingBlocklist in " + policy.BlocklistFile + " names " +
      (Names(policy.Blocklist, name) ? name : std::string("\"*\"")) +
      (policy.Allowlist ? ", and NativeMessagingAllowlist in " + policy.AllowlistFile + " does not"
                        : std::string());
  return effect;
}
