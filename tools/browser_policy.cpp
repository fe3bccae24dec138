#include "browser_policy.h"

#include <algorithm>

namespace {

bool Names(const std::optional<std::vector<std::string>>& list, const std::string& name) {
  return list && std::find(list->begin(), list->end(), name) != list->end();
}

}  // namespace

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
