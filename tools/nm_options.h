#pragma once

#include <optional>
#include <string>
#include <vector>

// nm-client's command line.

// What nm-client is asked to do: talk to a host given by path, or one of the modes named by an
// option whose value is the host's name (or, for CheckManifest, the manifest).
enum class TMode {
  Talk,
  Installed,
  Check,
  CheckManifest,
  Install,
  Uninstall,
  Locate,
  Tap,
  Untap,
  ReadLog,
  Record,  // internal: what a tapped manifest starts; Command is the host and its arguments
};

struct TOptions {
  TMode Mode = TMode::Talk;
  std::string Subject;               // the mode option's value
  std::vector<std::string> Command;  // Talk and Record: HOST [ARGS...]
  int TimeoutMs = -1;                // none given
  std::vector<std::string> Browsers;
  std::string Scope;  // "user", "system", or empty
  std::string Host;
  bool HostGiven = false;               // --host was given, if empty
  std::string InvokedAs = "nm-client";  // how the user ran this program
  std::vector<std::string> ExtensionIds;
  std::vector<std::string> FirefoxIds;
  std::optional<std::string> CopyHost;
  std::string UserDataDir;
  std::string Root;
  std::string Os;
  bool DryRun = false;
  // Talk and Installed: run the conformance checks instead of a conversation.
  bool Conformance = false;
  std::vector<std::string> Messages;  // the probe messages, when given
  int IdleMs = 2000;                  // how long --conformance leaves a port idle
  bool PortRequired = false;          // --conformance --port
  std::string JUnitFile;
  std::string LogFile;         // Tap and Record: the recorder's log
  bool AsInstallHost = false;  // run by scripts/install-host, whose words the messages use
};

// The options on the command line (without the program's name); empty after --help, which
// prints the usage (status 0), or after a usage error, which is said on standard error
// (status 2).
std::optional<TOptions> ParseCommandLine(const std::vector<std::string>& arguments, int& status);
