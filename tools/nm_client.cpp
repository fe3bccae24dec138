// nm-client: starts a native messaging host the way a browser does, sends each JSON line of
// standard input as a frame, and prints each reply frame as a line. Anything on the host's
// standard output that is not a frame, and how the host ended, are reported on standard error
// in plain words. It can also find the host the way a browser would (--installed), check every
// browser's entry for a host on Windows (--check), and check one manifest and its host for
// scripts/install-host --check.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "conformance.h"
#include "host_check.h"
#include "host_manifest.h"
#include "host_session.h"

namespace {

const char* const KUsage =
    "usage: nm-client [--timeout SECONDS] HOST [ARGS...]\n"
    "       nm-client [--timeout SECONDS] --installed NAME --browser B [--scope user|system]\n"
    "       nm-client [--timeout SECONDS] --check NAME [--browser B] [--scope user|system]\n"
    "       nm-client [--timeout SECONDS] --check-manifest FILE --browser chromium|firefox\n"
    "                 [--scope user|system]\n"
    "Sends each line of standard input (one JSON value) to the host as a native messaging frame\n"
    "and prints each reply frame as a line. --installed finds the host's manifest the way browser\n"
    "B would (on Windows through the registry, B one of chrome, chromium, edge, firefox; else B\n"
    "as scripts/install-host names it) and starts the host as B does.\n"
    "--timeout gives up on a host that has not answered or ended SECONDS after the last message.\n"
    "--check (Windows; elsewhere scripts/install-host --check) says for each browser and scope\n"
    "whether it can start host NAME, and why not: \"ok\" needs an echo of one message.\n"
    "--check-manifest checks one manifest and its host, and prints \"ok\" or the problem.\n"
    "--conformance [--message JSON] [--junit FILE], before HOST or --installed: checks what any\n"
    "host must do, one line per check, with the probe message JSON; FILE gets a JUnit report.\n";

struct TOptions {
  int TimeoutMs = -1;
  std::vector<std::string> Command;  // HOST [ARGS...]
  std::string Installed;
  std::string Check;
  std::string CheckManifest;
  std::string Browser;
  std::string Scope;
};

// What nm-client says of how the host ended, and its own exit status for it.
int Ended(const TSessionEnd& end, int timeoutMs, bool gaveUp) {
  if (end.Killed) {
    std::cerr << "nm-client: the host did not exit within " << Seconds(timeoutMs)
              << " after its input was closed; giving up on it\n";
  } else if (end.OutputHeldOpen) {
    std::cerr << "nm-client: the host exited, but what it started kept its output open for "
              << Seconds(timeoutMs) << "; ended that\n";
  }
  if (gaveUp || end.Killed || end.OutputHeldOpen) return 124;
  if (end.End.Signal != 0) {
    std::cerr << "nm-client: the host was ended by signal " << end.End.Signal << " ("
              << SignalName(end.End.Signal) << ")\n";
    return 128 + end.End.Signal;
  }
  std::cerr << "nm-client: the host exited with status " << end.End.ExitStatus << "\n";
  return end.End.ExitStatus;
}

// Sends each line of standard input to the host and prints its replies; its exit status, or
// 124 when it had to be given up on.
int Converse(const TLaunch& launch, int timeoutMs) {
  std::string error;
  const std::unique_ptr<THostSession> session =
      THostSession::Start(launch, timeoutMs, &std::cout, &std::cerr, error);
  if (!session) {
    std::cerr << "nm-client: the host could not be started: " << error << "\n";
    return 2;
  }
  bool hostGone = false, gaveUp = false;
  int sent = 0;
  for (std::string line; !gaveUp && std::getline(std::cin, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    if (line.size() > KMaxMessage) {
      std::cerr << "nm-client: not sent: a browser sends no message over 64 MiB: this one is "
                << line.size() << " bytes\n";
      continue;
    }
    if (const std::string problem = JSONProblem(line); !problem.empty()) {
      std::cerr << "nm-client: not sent, " << problem << ": " << line << "\n";
      continue;
    }
    if (hostGone) continue;
    const TTransfer written = session->Send(line);
    if (written == TTransfer::Closed) {
      hostGone = true;
      std::cerr << "nm-client: the host no longer reads its input\n";
    } else if (written == TTransfer::TimedOut) {
      gaveUp = true;
      std::cerr << "nm-client: the host read none of a message for " << Seconds(timeoutMs)
                << "; giving up on it\n";
    }
    ++sent;
  }
  if (timeoutMs >= 0 && !gaveUp) {
    // As a port stays open while its extension waits: until every message has its reply, or
    // the host has been silent too long.
    if (!session->WaitForReplies(sent) && !session->OutputEnded() &&
        session->StrayBytes().empty()) {
      std::cerr << "nm-client: no reply within " << Seconds(timeoutMs) << " to "
                << sent - session->Frames() << " of " << sent
                << " messages; closing the host's input\n";
    }
  }
  const TSessionEnd end = session->Finish();
  return Ended(end, timeoutMs, gaveUp);
}

// Parses the command line; empty on a usage error, reported.
std::optional<TOptions> Parse(const std::vector<std::string>& arguments) {
  TOptions options;
  std::optional<std::string> timeout, scope;
  std::optional<std::string> installed, check, checkManifest, browser;
  const std::pair<std::string_view, std::optional<std::string>*> valued[] = {
      {"--timeout", &timeout}, {"--installed", &installed},          {"--check", &check},
      {"--browser", &browser}, {"--check-manifest", &checkManifest}, {"--scope", &scope}};
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--help") {
      std::cerr << KUsage;
      return std::nullopt;
    }
    if (argument.rfind("--", 0) != 0) {
      options.Command.assign(arguments.begin() + std::ptrdiff_t(i), arguments.end());
      break;
    }
    const auto* option = std::find_if(std::begin(valued), std::end(valued),
                                      [&](const auto& entry) { return entry.first == argument; });
    if (option == std::end(valued)) {
      std::cerr << "nm-client: unknown option " << argument << "\n" << KUsage;
      return std::nullopt;
    }
    if (i + 1 >= arguments.size()) {
      std::cerr << "nm-client: " << argument << " needs a value\n" << KUsage;
      return std::nullopt;
    }
    *option->second = arguments[++i];
  }
  if (timeout) {
    char* end = nullptr;
    const double seconds = std::strtod(timeout->c_str(), &end);
    if (end == timeout->c_str() || *end != '\0' || !(seconds > 0) || seconds > 86400) {
      std::cerr << "nm-client: --timeout needs a number of seconds, not " << *timeout << "\n";
      return std::nullopt;
    }
    options.TimeoutMs = int(seconds * 1000);
  }
  if (scope && *scope != "user" && *scope != "system") {
    std::cerr << "nm-client: --scope is user or system, not " << *scope << "\n";
    return std::nullopt;
  }
  options.Installed = installed.value_or("");
  options.Check = check.value_or("");
  options.CheckManifest = checkManifest.value_or("");
  options.Browser = browser.value_or("");
  options.Scope = scope.value_or("");
  const int modes = int(!options.Command.empty()) + int(installed.has_value()) +
                    int(check.has_value()) + int(checkManifest.has_value());
  if (modes != 1 || ((installed || checkManifest) && !browser)) {
    std::cerr << KUsage;
    return std::nullopt;
  }
  if (checkManifest && !FamilyNamed(*browser)) {
    std::cerr << "nm-client: --check-manifest takes --browser chromium or firefox\n";
    return std::nullopt;
  }
  if (check && CheckedBrowsers().empty()) {
    std::cerr << "nm-client: --check is for Windows; here, scripts/install-host --check says "
                 "whether each browser can start a host\n";
    return std::nullopt;
  }
  return options;
}

// --conformance and its options, taken out of the command line before the rest is parsed; none
// without --conformance. Whether the command line is usable.
bool TakeConformance(std::vector<std::string>& arguments,
                     std::optional<TConformanceOptions>& conformance) {
  std::optional<std::string> message, junit;
  bool asked = false;
  for (std::size_t i = 0; i < arguments.size() && arguments[i].rfind("--", 0) == 0;) {
    const std::string argument = arguments[i];
    std::optional<std::string>* value = argument == "--message" ? &message
                                        : argument == "--junit" ? &junit
                                                                : nullptr;
    if (argument != "--conformance" && !value) {
      i += 2;  // (every other option takes a value)
      continue;
    }
    if (value && i + 1 >= arguments.size()) {
      std::cerr << "nm-client: " << argument << " needs a value\n" << KUsage;
      return false;
    }
    if (value) *value = arguments[i + 1];
    asked = asked || !value;
    arguments.erase(arguments.begin() + std::ptrdiff_t(i),
                    arguments.begin() + std::ptrdiff_t(i + (value ? 2 : 1)));
  }
  if (!asked && (message || junit)) {
    std::cerr << "nm-client: --message and --junit go with --conformance\n" << KUsage;
    return false;
  }
  if (!asked) return true;
  conformance.emplace();
  if (message) conformance->Message = *message;
  conformance->JUnitFile = junit.value_or("");
  return true;
}

// The conversation, or with --conformance the checks.
int Run(const std::optional<TConformanceOptions>& conformance, const TLaunch& launch,
        const std::string& manifest, int timeoutMs) {
  if (!conformance) return Converse(launch, timeoutMs);
  TConformanceOptions options = *conformance;
  options.Launch = launch;
  options.ManifestFile = manifest;
  if (timeoutMs >= 0) options.TimeoutMs = timeoutMs;
  return RunConformance(options);
}

}  // namespace

int RunNmClient(const std::vector<std::string>& commandLine) {
  std::vector<std::string> arguments = commandLine;
  std::optional<TConformanceOptions> conformance;
  if (!TakeConformance(arguments, conformance)) return 2;
  const std::optional<TOptions> options = Parse(arguments);
  if (!options) return 2;
  const int checkTimeout = options->TimeoutMs < 0 ? 5000 : options->TimeoutMs;

  if (!options->CheckManifest.empty()) {
    const TBrowserFamily family = *FamilyNamed(options->Browser);
    const TResolvedHost host =
        ResolveManifest(options->CheckManifest, family, options->Scope == "system", {});
    std::string verdict = host.Problem.empty() ? CheckHost(host, checkTimeout) : host.Problem;
    const bool ok = verdict.empty();
    std::cout << (ok ? "ok" : verdict) << "\n";
    return ok ? 0 : 1;
  }

  if (!options->Check.empty()) {
    TCheckOptions check;
    check.Name = options->Check;
    if (!options->Browser.empty()) check.Browsers = {options->Browser};
    check.Scope = options->Scope;
    check.TimeoutMs = checkTimeout;
    return CheckInstalled(check);
  }

  if (!options->Installed.empty()) {
    const TLocated located = Locate(options->Installed, options->Browser, options->Scope);
    if (!located.Problem.empty()) {
      std::cerr << "nm-client: " << located.Problem << "\n";
      return 2;
    }
    const std::string& file = located.Place.File;
    const TResolvedHost host = ResolvePlace(located.Place, false, options->Installed);
    if (!host.Problem.empty()) {
      std::cerr << "nm-client: " << file << ": " << host.Problem << "\n";
      return 2;
    }
    std::cerr << "nm-client: " << file << " starts " << host.Launch.Program << "\n";
    return Run(conformance, host.Launch, file, options->TimeoutMs);
  }

  std::string error;
  const std::string program = ResolvedPath(options->Command[0], error);
  const std::string why = program.empty() ? error : WhyNotRunnable(program, false);
  if (!why.empty()) {
    std::cerr << "nm-client: cannot run " << options->Command[0] << ": " << why << "\n";
    return 2;
  }
  // As a browser does: the host's folder as its working directory.
  TLaunch launch;
  launch.Program = program;
  launch.Arguments.assign(options->Command.begin() + 1, options->Command.end());
  launch.Folder = ParentFolder(program, ThisSystem());
  return Run(conformance, launch, {}, options->TimeoutMs);
}
