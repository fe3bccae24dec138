#pragma once

#include <optional>
#include <string>
#include <vector>

// What the Windows Installer package does with the registry values that register its host with
// the browsers (the default value of a key such as
// Software\Google\Chrome\NativeMessagingHosts\echo_host, under HKCU per user, HKLM per machine).
// A value is the package's own when it names the manifest the package installs there; the
// package writes where there is none or its own, removes only its own, and leaves another
// program's as it is.

enum class TRegistrationScope { User, Machine };

// One key the package registers in, with what is there now in each scope.
struct TRegistrationKey {
  std::string Key;       // below the root, e.g. Software\Mozilla\NativeMessagingHosts\echo_host
  std::string Manifest;  // the path the package writes there for the scope being installed
  std::optional<std::string> User, Machine;  // the default value now, if there is one
};

// Set Key's default value to Value, or delete it where it is still Value.
struct TRegistrationStep {
  bool Set = false;
  TRegistrationScope Scope = TRegistrationScope::User;
  std::string Key, Value;

  bool operator==(const TRegistrationStep&) const = default;
};

struct TRegistrationPlan {
  std::string Refusal;                // not empty: the package installs nothing and says this
  std::vector<std::string> Warnings;  // registrations in the other scope that win or lose
  std::vector<std::string> Notes;     // for the log: what an uninstallation leaves alone
  std::vector<TRegistrationStep> Steps, Undo;  // Undo puts back what Steps changed
};

// What installing (or, removing, uninstalling) in scope does to keys.
TRegistrationPlan PlanRegistrations(const std::vector<TRegistrationKey>& keys,
                                    TRegistrationScope scope, bool removing);

// The steps as one line each, for a deferred custom action's data, and back; DecodeSteps skips
// lines it cannot read.
std::string EncodeSteps(const std::vector<TRegistrationStep>& steps);
std::vector<TRegistrationStep> DecodeSteps(const std::string& data);

// "HKCU\" or "HKLM\" and key.
std::string RootedKey(TRegistrationScope scope, const std::string& key);
