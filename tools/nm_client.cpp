// nm-client: starts a native messaging host the way a browser does, sends each JSON line of
// standard input as a frame, and prints each reply frame as a line. Anything on the host's
// standard output that is not a frame, and how the host ended, are reported on standard error
// in plain words. It can also find the host the way a browser would (--installed), check every
// browser's entry for a host (--check) or one manifest and its host (--check-manifest), and
// place a host where browsers find it (--install, --uninstall, --locate); --conformance checks
// what any host must do.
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
#include "install.h"
#include "log_printer.h"
#include "nm_options.h"
#include "recorder.h"
#include "session_log.h"
#include "tap.h"

namespace {

// What nm-client says of how the host ended, and its own exit status for it.
int Ended(const TSessionEnd& end, int timeoutMs, bool gaveUp) {
  if (end.EndedAtLimit) {
    std::cerr << "nm-client: a browser ends the host there, without reading on; so did "
                 "nm-client\n";
  } else if (end.Killed) {
    std::cerr << "nm-client: the host did not exit within " << Seconds(timeoutMs)
              << " after its input was closed; giving up on it\n";
  } else if (end.OutputHeldOpen) {
    std::cerr << "nm-client: the host exited, but what it started kept its output open for "
              << Seconds(timeoutMs) << "; ended that\n";
  }
  if (end.End.Ended && end.End.Signal != 0) {
    std::cerr << "nm-client: the host was ended by signal " << end.End.Signal << " ("
              << SignalName(end.End.Signal) << ")\n";
  } else if (end.End.Ended) {
    std::cerr << "nm-client: the host exited with status " << end.End.ExitStatus << "\n";
  }
  if (gaveUp || end.Killed || end.EndedAtLimit || end.OutputHeldOpen) return 124;
  return end.End.Signal != 0 ? 128 + end.End.Signal : end.End.ExitStatus;
}

// Without --timeout, how long the host may take no byte of a message, and to exit once its input
// is closed, before it is given up on: about as long as Firefox gives a host to exit.
constexpr int KDefaultLimitMs = 3000;

// Sends each line of standard input to the host and prints its replies; its exit status, or
// 124 when it had to be given up on or (with --timeout) left a message unanswered.
int Converse(const TLaunch& launch, int timeoutMs) {
  std::string error;
  const int limitMs = timeoutMs >= 0 ? timeoutMs : KDefaultLimitMs;
  TLaunch asBrowser = launch;
  asBrowser.EndAtLimit = true;
  const std::unique_ptr<THostSession> session =
      THostSession::Start(asBrowser, limitMs, &std::cout, &std::cerr, error);
  if (!session) {
    std::cerr << "nm-client: the host could not be started: " << error << "\n";
    return 2;
  }
  // Ctrl-C or a request to end nm-client ends the host too: it is in a process group of its
  // own, which the terminal does not signal.
  session->EndHostWithThis();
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
    if (session->OverLimit()) break;
    const TTransfer written = session->Send(line);
    if (written == TTransfer::Closed) {
      hostGone = true;
      std::cerr << "nm-client: the host no longer reads its input\n";
    } else if (written == TTransfer::TimedOut) {
      gaveUp = true;
      std::cerr << "nm-client: the host read none of a message for " << Seconds(limitMs)
                << "; giving up on it\n";
    }
    ++sent;
  }
  if (timeoutMs >= 0 && !gaveUp) {
    // As a port stays open while its extension waits: until every message has its reply, or
    // the host has been silent too long.
    if (!session->WaitForReplies(sent) && !session->OutputEnded() && !session->OutputBroken() &&
        !session->OverLimit()) {
      std::cerr << "nm-client: no reply within " << Seconds(timeoutMs) << " to "
                << sent - session->Frames() << " of " << sent
                << " messages; closing the host's input\n";
      gaveUp = true;
    }
  }
  const TSessionEnd end = session->Finish();
  return Ended(end, limitMs, gaveUp);
}

TInstallOptions Placing(const TOptions& options) {
  TInstallOptions placing;
  placing.Name = options.Subject;
  placing.Host = options.Host;
  placing.HostGiven = options.HostGiven;
  placing.Browsers = options.Browsers;
  placing.ExtensionIds = options.ExtensionIds;
  placing.FirefoxIds = options.FirefoxIds;
  placing.Scope = options.Scope;
  placing.CopyHost = options.CopyHost;
  placing.UserDataDir = options.UserDataDir;
  placing.Root = options.Root;
  placing.Os = options.Os;
  placing.DryRun = options.DryRun;
  placing.AsInstallHost = options.AsInstallHost;
  return placing;
}

int CheckManifest(const TOptions& options, int timeoutMs) {
  const TBrowserFamily family = *FamilyNamed(options.Browsers[0]);
  const TResolvedHost host =
      ResolveManifest(options.Subject, family, options.Scope == "system", {});
  std::string verdict = host.Problem;
  if (verdict.empty()) verdict = DisallowedId(host, options.ExtensionIds, options.FirefoxIds);
  if (verdict.empty()) verdict = CheckHost(host, timeoutMs);
  std::cout << (verdict.empty() ? "ok" : verdict) << "\n";
  return verdict.empty() ? 0 : 1;
}

int Check(const TOptions& options, int timeoutMs) {
  TCheckOptions check;
  check.Name = options.Subject;
  check.Browsers = options.Browsers;
  check.Scope = options.Scope;
  check.UserDataDir = options.UserDataDir;
  check.ExtensionIds = options.ExtensionIds;
  check.FirefoxIds = options.FirefoxIds;
  check.Root = options.Root;
  check.Os = options.Os;
  check.AsInstallHost = options.AsInstallHost;
  check.InvokedAs = options.InvokedAs;
  check.TimeoutMs = timeoutMs;
  return CheckInstalled(check);
}

// The conversation, or with --conformance the checks.
int Run(const TOptions& options, const TLaunch& launch, const std::string& manifest) {
  if (const std::string refused = WhyRootMustNotStart(launch); !refused.empty()) {
    std::cerr << "nm-client: the host could not be started: " << refused << "\n";
    return 2;
  }
  if (!options.Conformance) return Converse(launch, options.TimeoutMs);
  TConformanceOptions conformance;
  conformance.Launch = launch;
  conformance.ManifestFile = manifest;
  if (!options.Messages.empty()) conformance.Messages = options.Messages;
  conformance.IdleMs = options.IdleMs;
  conformance.PortRequired = options.PortRequired;
  conformance.JUnitFile = options.JUnitFile;
  if (options.TimeoutMs >= 0) conformance.TimeoutMs = options.TimeoutMs;
  return RunConformance(conformance);
}

TTapOptions Tapping(const TOptions& options) {
  return {options.Subject, options.Browsers[0], options.Scope, options.UserDataDir,
          options.LogFile};
}

int ReadLog(const std::string& file) {
  std::string error;
  TLogPrinter printer(std::cout);
  if (!ReadFileInPieces(file, error, [&](std::string_view piece) { return printer.Feed(piece); })) {
    std::cerr << "nm-client: " << file << ": " << error << "\n";
    return 2;
  }
  if (!printer.Finish(error)) {
    std::cerr << "nm-client: " << file << ": " << error << "\n";
    return 1;
  }
  return 0;
}

int Installed(const TOptions& options) {
  // As --check finds it: --user-data-dir, --root and --os move the folders looked in.
  const TLocated located = Locate(options.Subject, options.Browsers[0], options.Scope,
                                  {options.Root, options.UserDataDir, options.Os});
  if (!located.Problem.empty()) {
    std::cerr << "nm-client: " << located.Problem << "\n";
    return 2;
  }
  const std::string& file = located.Place.File;
  TResolvedHost host = ResolvePlace(located.Place, false, options.Subject);
  FollowLaunchPolicy(host.Launch,
                     ReadNativeMessagingPolicy(PolicyFolder(
                         options.Browsers[0], {options.Root, options.UserDataDir, options.Os})));
  if (!host.Problem.empty()) {
    std::cerr << "nm-client: " << file << ": " << host.Problem << "\n";
    return 2;
  }
  std::cerr << "nm-client: " << file << " starts " << host.Launch.Program << "\n";
  return Run(options, host.Launch, file);
}

int Talk(const TOptions& options) {
  std::string error;
  const std::string program = ResolvedPath(options.Command[0], error);
  const std::string why = program.empty() ? error : WhyNotRunnable(program, false);
  if (!why.empty()) {
    std::cerr << "nm-client: cannot run " << options.Command[0] << ": " << why << "\n";
    return 2;
  }
  // As root, the path as typed matters too: a folder on it that another user could change
  // could lead elsewhere next time.
  TLaunch written;
  written.Program = AbsolutePath(options.Command[0]);
  if (const std::string refused = WhyRootMustNotStart(written); !refused.empty()) {
    std::cerr << "nm-client: the host could not be started: " << refused << "\n";
    return 2;
  }
  // As a browser does: the host's folder as its working directory.
  TLaunch launch;
  launch.Program = program;
  launch.Arguments.assign(options.Command.begin() + 1, options.Command.end());
  launch.Folder = ParentFolder(program, ThisSystem());
  return Run(options, launch, {});
}

}  // namespace

int RunNmClient(const std::vector<std::string>& arguments, const std::string& invokedAs) {
  int status = 0;
  std::optional<TOptions> options = ParseCommandLine(arguments, status);
  if (!options) return status;
  options->InvokedAs = invokedAs;
  const int checkTimeout = options->TimeoutMs < 0 ? 5000 : options->TimeoutMs;
  switch (options->Mode) {
    case TMode::CheckManifest:
      return CheckManifest(*options, checkTimeout);
    case TMode::Check:
      return Check(*options, checkTimeout);
    case TMode::Installed:
      return Installed(*options);
    case TMode::Install:
      return InstallHost(Placing(*options));
    case TMode::Uninstall:
      return UninstallHost(Placing(*options));
    case TMode::Locate:
      return LocateHost(Placing(*options));
    case TMode::Tap:
      return TapHost(Tapping(*options));
    case TMode::Untap:
      return UntapHost(Tapping(*options));
    case TMode::ReadLog:
      return ReadLog(options->Subject);
    case TMode::Record:
      return RecordSession(options->LogFile, options->Command);
    case TMode::Talk:
      break;
  }
  return Talk(*options);
}
