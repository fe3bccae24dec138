#include "registration_plan.h"

#include <algorithm>
#include <sstream>

namespace {

// Windows compares paths without regard to case; a value differing only in the case of a
// letter outside ASCII counts as another program's, which is the side that loses nothing.
bool SamePath(const std::string& a, const std::string& b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

const std::optional<std::string>& In(const TRegistrationKey& key, TRegistrationScope scope) {
  return scope == TRegistrationScope::User ? key.User : key.Machine;
}

TRegistrationScope Other(TRegistrationScope scope) {
  return scope == TRegistrationScope::User ? TRegistrationScope::Machine : TRegistrationScope::User;
}

// Browsers look under HKCU first, then HKLM: the user's registration wins for that user.
std::string OtherScopeWarning(const TRegistrationKey& key, TRegistrationScope scope) {
  const std::string there =
      RootedKey(Other(scope), key.Key) + " already names " + *In(key, Other(scope)) + ": ";
  if (scope == TRegistrationScope::User) {
    return there +
           "for this user, browsers start echo-host's host instead (they look under HKCU "
           "first), while other users keep that one";
  }
  return there +
         "for this user, browsers keep starting that one instead of echo-host's (they "
         "look under HKCU first); other users get echo-host's";
}

void PlanInstall(const TRegistrationKey& key, TRegistrationScope scope, TRegistrationPlan& plan,
                 std::string& others) {
  const std::optional<std::string>& now = In(key, scope);
  if (now && !SamePath(*now, key.Manifest)) {
    others += "\n" + RootedKey(scope, key.Key) + " names " + *now;
  } else {
    // Its own is written again: an upgrade removes the older package, and its values, first.
    plan.Steps.push_back({true, scope, key.Key, key.Manifest});
    plan.Undo.push_back({now.has_value(), scope, key.Key, now.value_or(key.Manifest)});
  }
  if (In(key, Other(scope))) plan.Warnings.push_back(OtherScopeWarning(key, scope));
}

void PlanRemoval(const TRegistrationKey& key, TRegistrationScope scope, TRegistrationPlan& plan) {
  const std::optional<std::string>& now = In(key, scope);
  if (!now) return;
  if (SamePath(*now, key.Manifest)) {
    plan.Steps.push_back({false, scope, key.Key, *now});
    plan.Undo.push_back({true, scope, key.Key, *now});
    return;
  }
  plan.Notes.push_back("left " + RootedKey(scope, key.Key) + " as it is: it names " + *now +
                       ", not echo-host's " + key.Manifest);
}

}  // namespace

TRegistrationPlan PlanRegistrations(const std::vector<TRegistrationKey>& keys,
                                    TRegistrationScope scope, bool removing) {
  TRegistrationPlan plan;
  std::string others;
  for (const TRegistrationKey& key : keys) {
    if (removing) {
      PlanRemoval(key, scope, plan);
    } else {
      PlanInstall(key, scope, plan, others);
    }
  }
  if (!others.empty()) {
    plan = {};
    plan.Refusal =
        "Another program has registered a native messaging host named echo_host here:" + others +
        "\necho-host does not replace it: uninstall that program, or remove its registration, "
        "first.";
  }
  return plan;
}

std::string EncodeSteps(const std::vector<TRegistrationStep>& steps) {
  std::string data;
  for (const TRegistrationStep& step : steps) {
    data += std::string(step.Set ? "set" : "delete") + "\t" +
            (step.Scope == TRegistrationScope::User ? "HKCU" : "HKLM") + "\t" + step.Key + "\t" +
            step.Value + "\n";
  }
  return data;
}

std::vector<TRegistrationStep> DecodeSteps(const std::string& data) {
  std::vector<TRegistrationStep> steps;
  std::istringstream lines(data);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string verb, root;
    TRegistrationStep step;
    if (!std::getline(fields, verb, '\t') || !std::getline(fields, root, '\t') ||
        !std::getline(fields, step.Key, '\t') || !std::getline(fields, step.Value) ||
        (verb != "set" && verb != "delete") || (root != "HKCU" && root != "HKLM") ||
        step.Key.empty()) {
      continue;
    }
    step.Set = verb == "set";
    step.Scope = root == "HKCU" ? TRegistrationScope::User : TRegistrationScope::Machine;
    steps.push_back(step);
  }
  return steps;
}

std::string RootedKey(TRegistrationScope scope, const std::string& key) {
  return (scope == TRegistrationScope::User ? "HKCU\\" : "HKLM\\") + key;
}
