#include "nm_options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "browser_table.h"
#include "host_check.h"
#include "host_rules.h"
#include "install.h"
#include "printable.h"
#include "report.h"
#include "session_log.h"

namespace {

// One option: how it is written and what it means, for every command that takes it.
struct TOptionRow {
  TOptionBit Bit;
  const char* Flag;
  const char* Value;  // what it takes; null: a flag
  bool Repeatable;
  const char* Help;
};
constexpr TOptionRow KOptions[] = {
    {OTimeout, "--timeout", "SECONDS", false,
     "gives up on a host that has not answered or ended SECONDS after the last message"},
    {OInstalled, "--installed", "NAME", false,
     "the host NAME as browser B finds and starts it, instead of HOST"},
    {OBrowser, "--browser", "B", true,
     "a browser (on Windows chrome, chromium, brave, edge or firefox; else as install names it), "
     "\"installed\" (those present here) or \"all\""},
    {OScope, "--scope", "user|system", false, "one scope only"},
    {OExtensionId, "--extension-id", "ID", true, "a Chromium-family extension that must be let in"},
    {OFirefoxId, "--firefox-id", "ID", true, "a Firefox extension that must be let in"},
    {OHost, "--host", "PATH", false, "the host program"},
    {OCopyHost, "--copy-host", "[DIR]", false,
     "(system scope) copies the host into DIR (default /usr/local/lib/echo-host)"},
    {OUserDataDir, "--user-data-dir", "DIR", false, "a Chromium-family browser's profile folder"},
    {ORoot, "--root", "DIR", false, "the system folders under DIR"},
    {OOs, "--os", "linux|macos", false, "another OS's folders"},
    {ODryRun, "--dry-run", nullptr, false, "shows and changes nothing"},
    {OLog, "--log", "FILE", false, "the recorder's log (for tap, by default beside the manifest)"},
    {OMessage, "--message", "JSON", true,
     "the first is the probe, sent many times (give a harmless one to a host with side "
     "effects); each other one is sent once"},
    {OPort, "--port", nullptr, false,
     "fails a host that answers one message and exits (fine for sendNativeMessage, not for "
     "connectNative)"},
    {OIdle, "--idle", "SECONDS", false,
     "leaves the port idle SECONDS (default 2) before the next message"},
    {OJUnit, "--junit", "FILE", false, "writes a JUnit report to FILE"},
};

// The options that a command of the flag spelling refuses when it does not take them. (Not
// --timeout: scripts/install-host passes it on to every command; the conformance options have
// their own rule there.)
constexpr unsigned KFlagChecked = ~(OTimeout | OMessage | OPort | OIdle | OJUnit | OInstalled);
constexpr unsigned KConformanceOnly = OMessage | OPort | OIdle | OJUnit;

struct TRaw {
  bool Help = false;
  bool Version = false;
  std::string Timeout;
  std::string Idle;
  std::vector<std::string> CopyHost;
  std::vector<std::pair<unsigned, CLI::Option*>> Options;
  unsigned Given() const {
    unsigned given = 0;
    for (const auto& [bit, option] : Options)
      if (option->count() > 0) given |= bit;
    return given;
  }
};

// One value per occurrence, and the option may be repeated.
CLI::Option* Repeatable(CLI::Option* option) {
  return option->allow_extra_args(false)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

// Where the option's value goes.
CLI::Option* Bind(CLI::App& app, const TOptionRow& row, TRaw& raw, TOptions& options) {
  const std::string flag = row.Flag;
  switch (row.Bit) {
    case OTimeout:
      return app.add_option(flag, raw.Timeout);
    case OInstalled:
      return app.add_option(flag, options.Subject);
    case OBrowser:
      return Repeatable(app.add_option(flag, options.Browsers));
    case OScope:
      return app.add_option(flag, options.Scope);
    case OExtensionId:
      return Repeatable(app.add_option(flag, options.ExtensionIds));
    case OFirefoxId:
      return Repeatable(app.add_option(flag, options.FirefoxIds));
    case OHost:
      return app.add_option(flag, options.Host);
    case OCopyHost:
      return app.add_option(flag, raw.CopyHost)->expected(0, 1);
    case OUserDataDir:
      return app.add_option(flag, options.UserDataDir);
    case ORoot:
      return app.add_option(flag, options.Root);
    case OOs:
      return app.add_option(flag, options.Os);
    case ODryRun:
      return app.add_flag(flag, options.DryRun);
    case OLog:
      return app.add_option(flag, options.LogFile);
    case OMessage:
      return Repeatable(app.add_option(flag, options.Messages));
    case OPort:
      return app.add_flag(flag, options.PortRequired);
    case OIdle:
      return app.add_option(flag, raw.Idle);
    case OJUnit:
      return app.add_option(flag, options.JUnitFile);
  }
  return nullptr;
}

void DefineOptions(CLI::App& app, unsigned bits, TRaw& raw, TOptions& options) {
  app.set_help_flag();
  app.add_flag("--help", raw.Help);
  app.add_flag("--as-install-host", options.AsInstallHost)->group("");
  for (const TOptionRow& row : KOptions)
    if ((row.Bit & bits) != 0) raw.Options.emplace_back(row.Bit, Bind(app, row, raw, options));
}

const TOptionRow* OptionNamed(const std::string& flag) {
  const auto* found = std::find_if(std::begin(KOptions), std::end(KOptions),
                                   [&](const TOptionRow& row) { return flag == row.Flag; });
  return found == std::end(KOptions) ? nullptr : found;
}

// Joins the words of an option and its value, which Wrapped keeps on one line.
const std::string KJoined = "\x1f";

// text's words in lines of at most 100 columns, each after indent (the first after first).
std::string Wrapped(const std::string& first, const std::string& text, const std::string& indent) {
  std::string out = first, line;
  std::size_t column = first.size();
  std::istringstream words(text);
  for (std::string word; words >> word;) {
    if (column > indent.size() && column + 1 + word.size() > 100) {
      out += "\n" + indent;
      column = indent.size();
    } else if (column > indent.size() || (column > 0 && out.back() != ' ')) {
      out += ' ';
      ++column;
    }
    column += word.size();
    std::replace(word.begin(), word.end(), KJoined[0], ' ');
    out += word;
  }
  return out + "\n";
}

// The command's form, e.g. "check [--browser B]... NAME"; word: with its command word.
std::string Synopsis(const TCommand& command, bool word) {
  std::string text = word ? command.Name : "";
  for (const TOptionRow& row : KOptions) {
    if ((row.Bit & command.Options) == 0) continue;
    // (Held together in a line by KJoined.)
    const std::string form =
        std::string(row.Flag) + (row.Value ? KJoined + std::string(row.Value) : "");
    // (The recorder, the one command given as a bare flag, needs its log.)
    const bool recorder = command.Flag != nullptr && command.Subject == nullptr;
    const bool required =
        (command.OneBrowser && row.Bit == OBrowser) || (recorder && row.Bit == OLog);
    text += " " + (required ? form : "[" + form + "]") + (row.Repeatable && !required ? "..." : "");
  }
  text += command.Subject ? " " + std::string(command.Subject) : " HOST" + KJoined + "[ARGS...]";
  return word ? text : text.substr(1);
}

// The usage of every command, for --help and usage errors.
std::string Usage(std::span<const TCommand> commands) {
  std::string text =
      Wrapped("usage: nm-client ", Synopsis(commands[0], false), "                 ");
  for (const TCommand& command : commands.subspan(1))
    text += Wrapped("       nm-client ", Synopsis(command, true), "                 ");
  for (const TCommand& command : commands)
    text += Wrapped("", std::string(command.Name) + ": " + command.Help, "  ");
  text += Wrapped("",
                  "Each command may also be given as an option: nm-client --check NAME is "
                  "nm-client check NAME, --installed NAME is start NAME, --conformance HOST is "
                  "conformance HOST. A HOST named like a command is reached as ./check or "
                  "nm-client talk check. nm-client COMMAND --help lists what COMMAND takes.",
                  "");
  return text;
}

// One command's usage and options, for COMMAND --help.
std::string CommandUsage(const TCommand& command) {
  std::string text = Wrapped("usage: nm-client ", Synopsis(command, true), "                 ");
  text += Wrapped("", command.Help, "");
  for (const TOptionRow& row : KOptions) {
    if ((row.Bit & command.Options) == 0) continue;
    text += Wrapped(
        "  " + std::string(row.Flag) + (row.Value ? " " + std::string(row.Value) : "") + ":",
        row.Help, "      ");
  }
  return text;
}

// Says what is wrong, and the usage when given; always empty.
std::optional<TOptions> Wrong(const std::string& what, const std::string& usage, int& status) {
  if (!what.empty()) Report(what);
  std::cerr << usage;
  status = KUsageError;
  return std::nullopt;
}

// Says what is wrong; always false.
bool Refused(const std::string& what, int& status) {
  status = Report(what);
  return false;
}

// The text of option as a number of seconds, in milliseconds; false after a usage error, said.
bool ReadSeconds(const std::string& text, const std::string& option, int& milliseconds,
                 int& status) {
  char* end = nullptr;
  const double seconds = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || *end != '\0' || !(seconds > 0) || seconds > 86400)
    return Refused(option + " needs a number of seconds, not " + text, status);
  // Less than a millisecond is the shortest time counted, not none, which gives up at once.
  milliseconds = std::max(1, int(seconds * 1000));
  return true;
}

// --scope and --user-data-dir as given; false after a usage error, said.
bool ReadScopeAndFolder(const TOptions& options, int& status) {
  if (!options.Scope.empty() && options.Scope != "user" && options.Scope != "system")
    return Refused("--scope is user or system, not " + JSONText(options.Scope), status);
  // A path that goes into messages and manifests as it is.
  if (std::any_of(options.UserDataDir.begin(), options.UserDataDir.end(),
                  [](char c) { return c >= 0 && c < 0x20; }))
    return Refused("--user-data-dir has a control character: " + JSONText(options.UserDataDir),
                   status);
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
        status);
  return Refused("--os is linux or macos, not " + Printable(options.Os), status);
#endif
}

// The values that CLI11 left as text, read alike in both spellings; false after a usage error,
// said.
bool ReadValues(const TRaw& raw, TOptions& options, int& status) {
  const unsigned given = raw.Given();
  if ((given & OTimeout) && !ReadSeconds(raw.Timeout, "--timeout", options.TimeoutMs, status))
    return false;
  if (!ReadScopeAndFolder(options, status) || !ReadOs(options, status)) return false;
  options.HostGiven = (given & OHost) != 0;
  if (given & OCopyHost) {
    // (Given without a value, CLI11 records an empty one.)
    const bool none = raw.CopyHost.empty() || raw.CopyHost[0].empty();
    options.CopyHost = none ? std::string(KDefaultCopyFolder) : raw.CopyHost[0];
    while (options.CopyHost->size() > 1 && options.CopyHost->back() == '/')
      options.CopyHost->pop_back();
  }
  return true;
}

// What the command needs beyond CLI11's reading; false after a usage error, said.
bool ReadLast(const TRaw& raw, TOptions& options, int& status) {
  if ((raw.Given() & OIdle) && !ReadSeconds(raw.Idle, "--idle", options.IdleMs, status))
    return false;
  return true;
}

// "--check does not take --copy-host or --dry-run", for the options in bits.
std::string NotTaken(const std::string& command, unsigned bits) {
  std::vector<std::string> left;
  for (const TOptionRow& row : KOptions)
    if ((row.Bit & bits) != 0) left.emplace_back(row.Flag);
  std::string named = left[0];
  for (std::size_t i = 1; i < left.size(); ++i)
    named += (i + 1 == left.size() ? " or " : ", ") + left[i];
  return command + " does not take " + named;
}

// "--installed: 1 required TEXT missing": the option's name.
std::string OptionOf(const std::string& message) {
  return message.substr(0, message.find(':'));
}

// Parses arguments into app; false after a usage error, said with usage.
bool Parse(CLI::App& app, const std::vector<std::string>& arguments, const std::string& usage,
           int& status) {
  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());  // as CLI11 takes them
  try {
    app.parse(reversed);
  } catch (const CLI::ArgumentMismatch& error) {
    const std::string name = OptionOf(error.what());
    const CLI::Option* option = app.get_option_no_throw(name);
    const bool twice = option != nullptr && option->count() > 1;
    return Wrong(name + (twice ? " is given more than once" : " needs a value"), usage, status)
        .has_value();
  } catch (const CLI::ParseError& error) {
    return Wrong(error.what(), usage, status).has_value();
  }
  return true;
}

// What is left after the options, without a leading "--"; ended: whether "--" was there, after
// which nothing is an option.
std::vector<std::string> Rest(const CLI::App& app, bool& ended) {
  std::vector<std::string> rest = app.remaining();
  ended = !rest.empty() && rest[0] == "--";
  if (ended) rest.erase(rest.begin());
  return rest;
}

bool IsOption(const std::string& argument) {
  return argument.size() > 1 && argument[0] == '-';
}

// The recorder, the one command given as a bare flag: it needs its log.
bool IsRecorder(const TCommand& command) {
  return command.Flag != nullptr && command.Subject == nullptr;
}

// The command chosen by its flag (none: the first, talking to HOST), and how many were given;
// one, or the command line is wrong.
int ChooseByFlag(std::span<const TCommand> commands, const std::vector<CLI::Option*>& flags,
                 const std::vector<std::string>& values, TOptions& options) {
  int chosen = options.HostCommand.empty() ? 0 : 1;
  options.Command = &commands[0];
  for (std::size_t i = 0; i < commands.size(); ++i) {
    if (flags[i] == nullptr || flags[i]->count() == 0) continue;
    if (commands[i].Subject == nullptr) {
      if (options.Command == &commands[0]) options.Command = &commands[i];
      continue;
    }
    ++chosen;
    options.Command = &commands[i];
    options.Subject = values[i];
  }
  return chosen;
}

// That the command chosen by flag takes what was given; false after a usage error, said.
bool FitsFlagCommand(std::span<const TCommand> commands, const TRaw& raw, TOptions& options,
                     const std::string& usage, int& status) {
  const TCommand& command = *options.Command;
  const unsigned given = raw.Given();
  if (!options.Conformance && (given & KConformanceOnly) != 0)
    return Wrong("--message, --junit, --idle and --port go with --conformance", usage, status)
        .has_value();
  const bool installed = command.Flag && std::string(command.Flag) == "--installed";
  if (options.Conformance && &command != &commands[0] && !installed)
    return Wrong("--conformance goes with HOST or --installed", usage, status).has_value();
  if (const unsigned left = given & KFlagChecked & ~command.Options; left != 0)
    return Wrong(NotTaken(command.Flag ? command.Flag : "HOST", left), usage, status).has_value();
  if (options.Conformance) {
    options.Command = &*std::find_if(commands.begin(), commands.end(),
                                     [](const TCommand& c) { return c.Conformance; });
  }
  return true;
}

// The flag spelling: --check NAME, --installed NAME, HOST [ARGS...] and the rest.
std::optional<TOptions> ParseFlags(const std::vector<std::string>& arguments,
                                   std::span<const TCommand> commands, int& status) {
  const std::string usage = Usage(commands);
  CLI::App app("nm-client");
  TRaw raw;
  TOptions options;
  // Everything from the first argument that is not an option goes to the host.
  app.prefix_command();
  DefineOptions(app, ~unsigned(OInstalled), raw, options);
  app.add_flag("--version", raw.Version);
  app.add_flag("--conformance", options.Conformance);
  std::vector<std::string> values(commands.size());
  std::vector<CLI::Option*> flags(commands.size(), nullptr);
  for (std::size_t i = 0; i < commands.size(); ++i) {
    if (commands[i].Flag == nullptr) continue;
    flags[i] = commands[i].Subject ? app.add_option(commands[i].Flag, values[i])
                                   : app.add_flag(commands[i].Flag)->group("");
  }
  if (!Parse(app, arguments, usage, status)) return std::nullopt;
  status = 0;
  if (raw.Help || raw.Version) {
    std::cout << (raw.Help ? usage : "nm-client " ECHO_VERSION "\n");
    return std::nullopt;
  }
  bool ended = false;
  options.HostCommand = Rest(app, ended);
  if (!ended && !options.HostCommand.empty() && IsOption(options.HostCommand[0]))
    return Wrong("unknown option " + options.HostCommand[0], usage, status);
  if (!ReadValues(raw, options, status)) return std::nullopt;
  const int chosen = ChooseByFlag(commands, flags, values, options);
  const TCommand& command = *options.Command;
  if (chosen != 1 || (command.OneBrowser && options.Browsers.size() != 1) ||
      (IsRecorder(command) && (options.HostCommand.empty() || options.LogFile.empty())))
    return Wrong("", usage, status);
  if (!FitsFlagCommand(commands, raw, options, usage, status)) return std::nullopt;
  if (!ReadLast(raw, options, status)) return std::nullopt;
  return options;
}

// What follows the options of a command: its subject, or HOST [ARGS...]; false after a usage
// error, said.
// extras: the options CLI11 did not know; rest: the subject, or HOST [ARGS...]; ended: whether
// "--" came before rest.
bool ReadRest(const TCommand& command, const std::vector<std::string>& extras,
              const std::vector<std::string>& rest, bool ended, TOptions& options,
              const std::string& usage, int& status) {
  std::vector<std::string> options_given = extras;
  // After HOST, every argument is the host's.
  if (!ended && !command.Subject && !rest.empty()) options_given.push_back(rest[0]);
  for (const std::string& given : options_given) {
    if (!IsOption(given)) continue;
    const TOptionRow* row = OptionNamed(given);
    return Wrong(row ? NotTaken(command.Name, row->Bit) : "unknown option " + given, usage, status)
        .has_value();
  }
  if (command.Subject == nullptr) {
    options.HostCommand = rest;
    return true;
  }
  if (rest.size() != 1)
    return Wrong(std::string(command.Name) + " takes one " + command.Subject, usage, status)
        .has_value();
  options.Subject = rest[0];
  return true;
}

// The command spelling: COMMAND [OPTIONS] SUBJECT, each command with its own options.
std::optional<TOptions> ParseCommand(const TCommand& command,
                                     const std::vector<std::string>& arguments, int& status) {
  const std::string usage = CommandUsage(command);
  CLI::App app(command.Name);
  TRaw raw;
  TOptions options;
  options.Command = &command;
  options.Conformance = command.Conformance;
  DefineOptions(app, command.Options, raw, options);
  // The subject goes to subjects, an option not known to the extras (after "--", none is).
  std::vector<std::string> subjects;
  if (command.Subject) {
    app.allow_extras();
    app.add_option("subject", subjects)->expected(0, -1);
  } else {
    app.prefix_command();
  }
  if (!Parse(app, arguments, usage, status)) return std::nullopt;
  if (raw.Help) {
    std::cout << usage;
    status = 0;
    return std::nullopt;
  }
  bool ended = false;
  const std::vector<std::string> rest = Rest(app, ended);
  const bool ok = command.Subject ? ReadRest(command, rest, subjects, true, options, usage, status)
                                  : ReadRest(command, {}, rest, ended, options, usage, status);
  if (!ok) return std::nullopt;
  if (!ReadValues(raw, options, status)) return std::nullopt;
  const unsigned given = raw.Given();
  const bool installed = (given & OInstalled) != 0;
  const std::string name = command.Name;
  if (!command.Subject && options.HostCommand.empty() != installed)
    return Wrong(name + " takes HOST" + (command.Options & OInstalled ? " or --installed" : ""),
                 usage, status);
  if ((command.Options & OInstalled) && !installed && (given & KLooking) != 0)
    return Wrong(NotTaken(name + " HOST", given & KLooking), usage, status);
  if ((command.OneBrowser || installed) && options.Browsers.size() != 1)
    return Wrong(name + " takes one --browser", usage, status);
  if (IsRecorder(command) && options.LogFile.empty())
    return Wrong(name + " takes --log", usage, status);
  if (!ReadLast(raw, options, status)) return std::nullopt;
  return options;
}

}  // namespace

std::optional<TOptions> ParseCommandLine(const std::vector<std::string>& arguments,
                                         std::span<const TCommand> commands, int& status) {
  if (!arguments.empty()) {
    for (const TCommand& command : commands) {
      if (arguments[0] == command.Name)
        return ParseCommand(command, {arguments.begin() + 1, arguments.end()}, status);
    }
  }
  return ParseFlags(arguments, commands, status);
}
