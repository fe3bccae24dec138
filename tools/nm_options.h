#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

// nm-client's command line: a command word (git's way) or the same command as an option (the
// flag spelling, kept for the scripts and packages that use it).

// The options a command can take, one bit each (KOptions in nm_options.cpp describes them).
enum TOptionBit : unsigned {
  OTimeout = 1u << 0,
  OBrowser = 1u << 1,
  OScope = 1u << 2,
  OExtensionId = 1u << 3,
  OFirefoxId = 1u << 4,
  OHost = 1u << 5,
  OCopyHost = 1u << 6,
  OUserDataDir = 1u << 7,
  ORoot = 1u << 8,
  OOs = 1u << 9,
  ODryRun = 1u << 10,
  OLog = 1u << 11,
  OMessage = 1u << 12,
  OPort = 1u << 13,
  OIdle = 1u << 14,
  OJUnit = 1u << 15,
  OInstalled = 1u << 16,  // conformance: the host as browser --browser finds it
};

// What finds a browser's manifests in its folders (and what conformance takes only with
// --installed), and what judges which extensions a manifest lets in.
constexpr unsigned KLooking = OBrowser | OScope | OUserDataDir | ORoot | OOs;
constexpr unsigned KAllowing = OExtensionId | OFirefoxId;

struct TOptions;

// One command of nm-client: everything about it is in its row of the table nm_client.cpp
// passes to ParseCommandLine.
struct TCommand {
  const char* Name;     // the command word
  const char* Flag;     // the same command in the flag spelling; null: none
  const char* Subject;  // its one argument ("NAME", "FILE"); null: HOST [ARGS...]
  unsigned Options;     // what it takes
  bool OneBrowser;      // --browser exactly once
  bool Conformance;     // runs the conformance checks
  const char* Help;     // what it does, for the usage
  int (*Run)(const TOptions& options);
};

struct TOptions {
  const TCommand* Command = nullptr;
  std::string Subject;                   // the command's argument (or --installed's)
  std::vector<std::string> HostCommand;  // HOST [ARGS...]
  int TimeoutMs = -1;                    // none given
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
  bool Conformance = false;           // run the conformance checks instead of a conversation
  std::vector<std::string> Messages;  // the probe messages, when given
  int IdleMs = 2000;                  // how long the conformance checks leave a port idle
  bool PortRequired = false;          // --port
  std::string JUnitFile;
  std::string LogFile;         // tap and record: the recorder's log
  bool AsInstallHost = false;  // run by scripts/install-host, whose words the messages use
};

// The options on the command line (without the program's name), for one of commands (the
// first of which is the conversation with HOST); empty after --help or --version, which print
// to standard output (status 0), or after a usage error, said on standard error (status 2).
std::optional<TOptions> ParseCommandLine(const std::vector<std::string>& arguments,
                                         std::span<const TCommand> commands, int& status);
