#include "nm_options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "browser_table.h"
#include "child_process.h"
#include "host_check.h"
#include "host_rules.h"
#include "install.h"
#include "session_log.h"

namespace {

const char* const KUsage =
    "usage: nm-client [--timeout SECONDS] HOST [ARGS...]\n"
    "       nm-client [--timeout SECONDS] --installed NAME --browser B [--scope user|system]\n"
    "       nm-client [--timeout SECONDS] --check NAME [--browser B]... [--scope user|system]\n"
    "                 [--user-data-dir DIR] [--extension-id ID]... [--firefox-id ID]...\n"
    "                 [--root DIR]\n"
    "       nm-client [--timeout SECONDS] --check-manifest FILE --browser chromium|firefox\n"
    "                 [--scope user|system] [--extension-id ID]... [--firefox-id ID]...\n"
    "       nm-client --conformance [--message JSON]... [--port] [--idle SECONDS]\n"
    "                 [--junit FILE] [--timeout SECONDS] HOST [ARGS...] | --installed NAME\n"
    "                 --browser B\n"
    "       nm-client --install NAME --host PATH [--browser B]... [--extension-id ID]...\n"
    "                 [--firefox-id ID]... [--scope user|system] [--copy-host [DIR]]\n"
    "                 [--user-data-dir DIR] [--root DIR] [--dry-run]\n"
    "       nm-client --uninstall NAME [--browser B]... [--scope user|system] [--root DIR]\n"
    "                 [--dry-run]\n"
    "       nm-client --locate NAME [--browser B]... [--scope user|system] [--user-data-dir DIR]\n"
    "                 [--root DIR]\n"
    "       nm-client --tap NAME --browser B [--log FILE] [--scope user|system]\n"
    "                 [--user-data-dir DIR]\n"
    "       nm-client --untap NAME --browser B [--scope user|system] [--user-data-dir DIR]\n"
    "       nm-client --record [--log FILE] -- HOST [ARGS...]\n"
    "       nm-client --read-log FILE\n"
    "Sends each line of standard input (one JSON value) to the host as a native messaging frame\n"
    "and prints each reply frame as a line. --installed finds the host's manifest the way browser\n"
    "B would (on Windows through the registry, B one of chrome, chromium, brave, edge, firefox; "
    "else B\n"
    "as --install names it) and starts the host as B does.\n"
    "--timeout gives up on a host that has not answered or ended SECONDS after the last message.\n"
    "--check says for each browser and scope whether it can start host NAME, and why not: \"ok\"\n"
    "needs an echo of one message. --check-manifest checks one manifest and its host, and that\n"
    "it lets in each extension ID given.\n"
    "--install writes the manifests that let browsers start the host (Linux, macOS): B is a\n"
    "browser, \"installed\" (the default: those present here) or \"all\"; --copy-host (system\n"
    "scope) copies the host into DIR (default /usr/local/lib/echo-host); --root writes the system\n"
    "folders under DIR; --dry-run shows and changes nothing. --uninstall removes what --install\n"
    "wrote; --locate prints the manifests each browser would consider, in its order.\n"
    "--os linux|macos: another OS's folders.\n"
    "--conformance checks what any host must do, one line per check, sending the first message\n"
    "JSON (any JSON value) as the probe many times (give a harmless one to a host with side\n"
    "effects) and each other one once; --port fails a host that answers one message and exits\n"
    "(fine for sendNativeMessage, not for connectNative); --idle leaves the port idle SECONDS\n"
    "(default 2) before the next message; FILE gets a JUnit report.\n"
    "--tap points the manifest that browser B uses for host NAME at a recorder, which passes\n"
    "every byte on unchanged and writes each message both ways, the host's standard error and\n"
    "how it ended to FILE (default: beside the manifest), one JSON object a line; --untap puts\n"
    "the manifest back as it was; --record is that recorder, started in the host's place;\n"
    "--read-log prints such a log as readable lines.\n";

// One option for each mode: its value is what the mode is about.
struct TModeOption {
  const char* Flag;
  TMode Mode;
};
constexpr TModeOption KModes[] = {
    {"--installed", TMode::Installed},
    {"--check", TMode::Check},
    {"--check-manifest", TMode::CheckManifest},
    {"--install", TMode::Install},
    {"--uninstall", TMode::Uninstall},
    {"--locate", TMode::Locate},
    {"--tap", TMode::Tap},
    {"--untap", TMode::Untap},
    {"--read-log", TMode::ReadLog},
};

constexpr unsigned Bit(TMode mode) {
  return 1u << unsigned(mode);
}

// The modes that find a browser's manifests in its folders, and so take what moves them.
constexpr unsigned KLooking = Bit(TMode::Installed) | Bit(TMode::Check) | Bit(TMode::Install) |
                              Bit(TMode::Uninstall) | Bit(TMode::Locate);
// The modes about a browser's manifests, in a scope.
constexpr unsigned KBrowsers =
    KLooking | Bit(TMode::CheckManifest) | Bit(TMode::Tap) | Bit(TMode::Untap);
// The modes that judge or write which extensions a manifest lets in.
constexpr unsigned KAllowing = Bit(TMode::Check) | Bit(TMode::CheckManifest) | Bit(TMode::Install);

// Options that only some modes use (as nm_client.cpp passes them on), and those modes: given to
// another, one would be ignored in silence. (Not --timeout: scripts/install-host passes it on to
// every mode; the conformance options have their own rule.)
struct TModesOption {
  const char* Flag;
  unsigned Modes;
};
constexpr TModesOption KModesOptions[] = {
    {"--browser", KBrowsers},
    {"--scope", KBrowsers},
    {"--extension-id", KAllowing},
    {"--firefox-id", KAllowing},
    {"--host", Bit(TMode::Install)},
    {"--copy-host", Bit(TMode::Install)},
    {"--user-data-dir", KLooking | Bit(TMode::Tap) | Bit(TMode::Untap)},
    {"--root", KLooking},
    {"--os", KLooking},
    {"--dry-run", Bit(TMode::Install) | Bit(TMode::Uninstall)},
    {"--log", Bit(TMode::Tap) | Bit(TMode::Record)},
};

struct TRawOptions {
  bool Help = false;
  bool Record = false;
  std::string Timeout;
  std::vector<std::string> CopyHost;
  std::vector<std::string> Messages;
  std::string Idle;
  std::string Modes[std::size(KModes)];
  std::vector<CLI::Option*> ModeOptions;
  std::vector<CLI::Option*> ModesOptions;  // KModesOptions' options
  CLI::Option* TimeoutOption = nullptr;
  CLI::Option* CopyHostOption = nullptr;
  CLI::Option* MessageOption = nullptr;
  CLI::Option* JUnitOption = nullptr;
  CLI::Option* IdleOption = nullptr;
  CLI::Option* PortOption = nullptr;
  CLI::Option* HostOption = nullptr;
};

// One value per occurrence, and the option may be repeated.
void Repeatable(CLI::Option* option) {
  option->allow_extra_args(false)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

void Define(CLI::App& app, TRawOptions& raw, TOptions& options) {
  // Everything from the first argument that is not an option goes to the host.
  app.prefix_command();
  app.set_help_flag();
  app.add_flag("--help", raw.Help);
  raw.TimeoutOption = app.add_option("--timeout", raw.Timeout);
  for (std::size_t i = 0; i < std::size(KModes); ++i)
    raw.ModeOptions.push_back(app.add_option(KModes[i].Flag, raw.Modes[i]));
  Repeatable(app.add_option("--browser", options.Browsers));
  Repeatable(app.add_option("--extension-id", options.ExtensionIds));
  Repeatable(app.add_option("--firefox-id", options.FirefoxIds));
  app.add_option("--scope", options.Scope);
  raw.HostOption = app.add_option("--host", options.Host);
  raw.CopyHostOption = app.add_option("--copy-host", raw.CopyHost)->expected(0, 1);
  app.add_option("--user-data-dir", options.UserDataDir);
  app.add_option("--root", options.Root);
  app.add_option("--os", options.Os);
  app.add_flag("--dry-run", options.DryRun);
  app.add_flag("--conformance", options.Conformance);
  raw.MessageOption = app.add_option("--message", raw.Messages);
  Repeatable(raw.MessageOption);
  raw.IdleOption = app.add_option("--idle", raw.Idle);
  raw.PortOption = app.add_flag("--port", options.PortRequired);
  raw.JUnitOption = app.add_option("--junit", options.JUnitFile);
  app.add_option("--log", options.LogFile);
  app.add_flag("--record", raw.Record)->group("");
  app.add_flag("--as-install-host", options.AsInstallHost)->group("");
  for (const TModesOption& option : KModesOptions)
    raw.ModesOptions.push_back(app.get_option(option.Flag));
}

// Says what is wrong; always empty.
std::optional<TOptions> Wrong(const std::string& what, bool withUsage, int& status) {
  std::cerr << "nm-client: " << what << "\n";
  if (withUsage) std::cerr << KUsage;
  status = 2;
  return std::nullopt;
}

// Says what is wrong; always false.
bool Refused(const std::string& what, bool withUsage, int& status) {
  return Wrong(what, withUsage, status).has_value();
}

// The text of option as a number of seconds, in milliseconds; false after a usage error, said.
bool ReadSeconds(const std::string& text, const std::string& option, int& milliseconds,
                 int& status) {
  char* end = nullptr;
  const double seconds = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || *end != '\0' || !(seconds > 0) || seconds > 86400)
    return Refused(option + " needs a number of seconds, not " + text, false, status);
  // Less than a millisecond is the shortest time counted, not none, which gives up at once.
  milliseconds = std::max(1, int(seconds * 1000));
  return true;
}

// --timeout as milliseconds; false after a usage error, said.
bool ReadTimeout(const TRawOptions& raw, TOptions& options, int& status) {
  if (raw.TimeoutOption->count() > 0) {
    if (!ReadSeconds(raw.Timeout, "--timeout", options.TimeoutMs, status)) return false;
  }
  return true;
}

// The mode asked for, and how many were: one, or the command line is wrong.
int ChooseMode(const TRawOptions& raw, TOptions& options, const std::vector<std::string>& rest) {
  int modes = rest.empty() ? 0 : 1;
  if (raw.Record) options.Mode = TMode::Record;
  for (std::size_t i = 0; i < std::size(KModes); ++i) {
    if (raw.ModeOptions[i]->count() == 0) continue;
    ++modes;
    options.Mode = KModes[i].Mode;
    options.Subject = raw.Modes[i];
  }
  options.Command = rest;
  return modes;
}

// --scope and --user-data-dir as given; false after a usage error, said.
bool ReadScopeAndFolder(const TOptions& options, int& status) {
  if (!options.Scope.empty() && options.Scope != "user" && options.Scope != "system")
    return Refused("--scope is user or system, not " + JSONText(options.Scope), false, status);
  // A path that goes into messages and manifests as it is.
  if (std::any_of(options.UserDataDir.begin(), options.UserDataDir.end(),
                  [](char c) { return c >= 0 && c < 0x20; }))
    return Refused("--user-data-dir has a control character: " + JSONText(options.UserDataDir),
                   false, status);
  return true;
}

// --os as given; false after a usage error, said.
bool ReadOs(const TOptions& options, int& status) {
#ifdef _WIN32
  // The registry is read whatever --os says.
  (void)options;
  (void)status;
  return true;
#else
  if (options.Os.empty() || OsNamed(options.Os)) return true;
  // Windows' browsers find hosts through the registry, which only the Windows build reads.
  if (options.Os == "windows")
    return Refused(
        "--os windows needs the Windows build (nm-client.exe), which reads the "
        "registry; this one reads the folders of --os linux or macos",
        false, status);
  return Refused("--os is linux or macos, not " + Printable(options.Os), false, status);
#endif
}

// How the mode is asked for, as it is named in the usage.
std::string ModeName(TMode mode) {
  if (mode == TMode::Talk) return "HOST";
  if (mode == TMode::Record) return "--record";
  const auto* const named = std::find_if(std::begin(KModes), std::end(KModes),
                                         [&](const TModeOption& m) { return m.Mode == mode; });
  return named->Flag;
}

// That the mode takes every option given, else which it does not; false after a usage error,
// said.
bool TakesAllGiven(const TRawOptions& raw, TMode mode, int& status) {
  std::vector<std::string> left;
  for (std::size_t i = 0; i < std::size(KModesOptions); ++i) {
    if (raw.ModesOptions[i]->count() > 0 && (KModesOptions[i].Modes & Bit(mode)) == 0)
      left.emplace_back(KModesOptions[i].Flag);
  }
  if (left.empty()) return true;
  std::string named = left[0];
  for (std::size_t i = 1; i < left.size(); ++i)
    named += (i + 1 == left.size() ? " or " : ", ") + left[i];
  return Refused(ModeName(mode) + " does not take " + named, true, status);
}

// Reads the values that CLI11 left as text; false after a usage error, said.
bool Finish(TRawOptions& raw, TOptions& options, const std::vector<std::string>& rest,
            int& status) {
  if (!ReadTimeout(raw, options, status)) return false;
  if (!ReadScopeAndFolder(options, status)) return false;
  if (!ReadOs(options, status)) return false;
  options.HostGiven = raw.HostOption->count() > 0;
  if (raw.CopyHostOption->count() > 0) {
    // (Given without a value, CLI11 records an empty one.)
    const bool none = raw.CopyHost.empty() || raw.CopyHost[0].empty();
    options.CopyHost = none ? std::string(KDefaultCopyFolder) : raw.CopyHost[0];
    while (options.CopyHost->size() > 1 && options.CopyHost->back() == '/')
      options.CopyHost->pop_back();
  }
  const int modes = ChooseMode(raw, options, rest);
  const bool needsBrowser = options.Mode == TMode::Installed ||
                            options.Mode == TMode::CheckManifest || options.Mode == TMode::Tap ||
                            options.Mode == TMode::Untap;
  if (modes != 1 || (needsBrowser && options.Browsers.size() != 1) ||
      (raw.Record && (rest.empty() || options.LogFile.empty()))) {
    std::cerr << KUsage;
    status = 2;
    return false;
  }
  if (!options.Conformance && (raw.MessageOption->count() + raw.JUnitOption->count() +
                               raw.IdleOption->count() + raw.PortOption->count()) > 0)
    return Refused("--message, --junit, --idle and --port go with --conformance", true, status);
  if (options.Conformance && options.Mode != TMode::Talk && options.Mode != TMode::Installed)
    return Refused("--conformance goes with HOST or --installed", true, status);
  if (!TakesAllGiven(raw, options.Mode, status)) return false;
  options.Messages = raw.Messages;
  if (raw.IdleOption->count() > 0 && !ReadSeconds(raw.Idle, "--idle", options.IdleMs, status))
    return false;
  if (options.Mode == TMode::CheckManifest && !FamilyNamed(options.Browsers[0]))
    return Refused("--check-manifest takes --browser chromium or firefox", false, status);
  return true;
}

// "--installed: 1 required TEXT missing": the option's name.
std::string OptionOf(const std::string& message) {
  return message.substr(0, message.find(':'));
}

}  // namespace

std::optional<TOptions> ParseCommandLine(const std::vector<std::string>& arguments, int& status) {
  CLI::App app("nm-client");
  TRawOptions raw;
  TOptions options;
  Define(app, raw, options);
  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());  // as CLI11 takes them
  try {
    app.parse(reversed);
  } catch (const CLI::ArgumentMismatch& error) {
    return Wrong(OptionOf(error.what()) + " needs a value", true, status);
  } catch (const CLI::ParseError& error) {
    return Wrong(error.what(), true, status);
  }
  if (raw.Help) {
    std::cout << KUsage;
    status = 0;
    return std::nullopt;
  }
  std::vector<std::string> rest = app.remaining();
  if (!rest.empty() && rest[0] == "--") rest.erase(rest.begin());
  if (!rest.empty() && rest[0].size() > 1 && rest[0][0] == '-')
    return Wrong("unknown option " + rest[0], true, status);
  if (!Finish(raw, options, rest, status)) return std::nullopt;
  return options;
}
