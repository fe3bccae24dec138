// nm-client: starts a native messaging host the way a browser does, sends each JSON line of
// standard input as a frame, and prints each reply frame as a line. Anything on the host's
// standard output that is not a frame, and how the host ended, are reported on standard error
// in plain words. It can also find the host the way a browser would (--installed), check every
// browser's entry for a host (--check) or one manifest and its host (--check-manifest), and
// place a host where browsers find it (--install, --uninstall, --locate); --conformance checks
// what any host must do.
#include "nm_client.h"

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

#include "conformance.h"
#include "files.h"
#include "host_check.h"
#include "host_manifest.h"
#include "host_session.h"
#include "install.h"
#include "log_printer.h"
#include "manifest_places.h"
#include "nm_options.h"
#include "pipe.h"
#include "recorder.h"
#include "report.h"
#include "session_log.h"
#include "subprocess.h"
#include "tap.h"
#include "this_system.h"

namespace {

// What nm-client says of how the host ended, and its own exit status for it.
int Ended(const TSessionEnd& end, int timeoutMs, bool gaveUp) {
  if (end.EndedAtLimit) {
    Report("a browser ends the host there, without reading on; so did nm-client");
  } else if (end.Killed) {
    Report("the host did not exit within " + Seconds(timeoutMs) +
           " after its input was closed; giving up on it");
  } else if (end.OutputHeldOpen) {
    Report("the host exited, but what it started kept its output open for " + Seconds(timeoutMs) +
           "; ended that");
  }
  if (end.End.Ended && end.End.Signal != 0) {
    Report("the host was ended by signal " + std::to_string(end.End.Signal) + " (" +
           SignalName(end.End.Signal) + ")");
  } else if (end.End.Ended) {
    Report("the host exited with status " + std::to_string(end.End.ExitStatus));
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
    return Report("the host could not be started: " + error);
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
      Report("not sent: a browser sends no message over 64 MiB: this one is " +
             std::to_string(line.size()) + " bytes");
      continue;
    }
    if (const std::string problem = JSONProblem(line); !problem.empty()) {
      Report("not sent, " + problem + ": " + line);
      continue;
    }
    if (hostGone) continue;
    if (session->OverLimit()) break;
    const TTransfer written = session->Send(line);
    if (written == TTransfer::Closed) {
      hostGone = true;
      Report("the host no longer reads its input");
    } else if (written == TTransfer::TimedOut) {
      gaveUp = true;
      Report("the host read none of a message for " + Seconds(limitMs) + "; giving up on it");
    }
    ++sent;
  }
  if (timeoutMs >= 0 && !gaveUp) {
    // As a port stays open while its extension waits: until every message has its reply, or
    // the host has been silent too long.
    if (!session->WaitForReplies(sent) && !session->OutputEnded() && !session->OutputBroken() &&
        !session->OverLimit()) {
      Report("no reply within " + Seconds(timeoutMs) + " to " +
             std::to_string(sent - session->Frames()) + " of " + std::to_string(sent) +
             " messages; closing the host's input");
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

// How long a check gives the host: --timeout, else 5 s.
int CheckTimeout(const TOptions& options) {
  return options.TimeoutMs < 0 ? 5000 : options.TimeoutMs;
}

int CheckManifest(const TOptions& options) {
  const std::optional<TBrowserFamily> named = FamilyNamed(options.Browsers[0]);
  if (!named) return Report("--check-manifest takes --browser chromium or firefox");
  const TBrowserFamily family = *named;
  const int timeoutMs = CheckTimeout(options);
  const TResolvedHost host =
      ResolveManifest(options.Subject, family, options.Scope == "system", {});
  std::string verdict = host.Problem;
  if (verdict.empty()) verdict = DisallowedId(host, options.ExtensionIds, options.FirefoxIds);
  if (verdict.empty()) verdict = CheckHost(host, timeoutMs);
  std::cout << (verdict.empty() ? "ok" : verdict) << "\n";
  return verdict.empty() ? 0 : 1;
}

int Check(const TOptions& options) {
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
  check.TimeoutMs = CheckTimeout(options);
  return CheckInstalled(check);
}

// The conversation, or with --conformance the checks.
int Run(const TOptions& options, const TLaunch& launch, const std::string& manifest) {
  if (const std::string refused = WhyRootMustNotStart(launch); !refused.empty()) {
    return Report("the host could not be started: " + refused);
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

int Place(const TOptions& options) {
  return InstallHost(Placing(options));
}

int Unplace(const TOptions& options) {
  return UninstallHost(Placing(options));
}

int LocateAll(const TOptions& options) {
  return LocateHost(Placing(options));
}

int Tap(const TOptions& options) {
  return TapHost(Tapping(options));
}

int Untap(const TOptions& options) {
  return UntapHost(Tapping(options));
}

int Record(const TOptions& options) {
  return RecordSession(options.LogFile, options.HostCommand);
}

int ReadLog(const TOptions& options) {
  const std::string& file = options.Subject;
  std::string error;
  TLogPrinter printer(std::cout);
  if (!ReadFileInPieces(file, error, [&](std::string_view piece) { return printer.Feed(piece); })) {
    return Report(file + ": " + error);
  }
  if (!printer.Finish(error)) {
    return Report(file + ": " + error, 1);
  }
  return 0;
}

int Installed(const TOptions& options) {
  // As --check finds it: --user-data-dir, --root and --os move the folders looked in.
  const TLocated located = Locate(options.Subject, options.Browsers[0], options.Scope,
                                  {options.Root, options.UserDataDir, options.Os});
  if (!located.Problem.empty()) {
    return Report(located.Problem);
  }
  const std::string& file = located.Place.File;
  TResolvedHost host = ResolvePlace(located.Place, false, options.Subject);
  FollowLaunchPolicy(host.Launch,
                     ReadNativeMessagingPolicy(PolicyFolder(
                         options.Browsers[0], {options.Root, options.UserDataDir, options.Os})));
  if (!host.Problem.empty()) {
    return Report(file + ": " + host.Problem);
  }
  Report(file + " starts " + host.Launch.Program);
  return Run(options, host.Launch, file);
}

int Talk(const TOptions& options) {
  std::string error;
  const std::string program = ResolvedPath(options.HostCommand[0], error);
  const std::string why = program.empty() ? error : WhyNotRunnable(program, false);
  if (!why.empty()) {
    return Report("cannot run " + options.HostCommand[0] + ": " + why);
  }
  // As root, the path as typed matters too: a folder on it that another user could change
  // could lead elsewhere next time.
  TLaunch written;
  written.Program = AbsolutePath(options.HostCommand[0]);
  if (const std::string refused = WhyRootMustNotStart(written); !refused.empty()) {
    return Report("the host could not be started: " + refused);
  }
  // As a browser does: the host's folder as its working directory.
  TLaunch launch;
  launch.Program = program;
  launch.Arguments.assign(options.HostCommand.begin() + 1, options.HostCommand.end());
  launch.Folder = ParentFolder(program, ThisSystem());
  return Run(options, launch, {});
}

// The conformance checks, of HOST or of the host --installed names.
int Conform(const TOptions& options) {
  return options.Subject.empty() ? Talk(options) : Installed(options);
}

// nm-client's commands, each in one row; the first is the conversation, also given without its
// word.
constexpr TCommand KCommands[] = {
    {"talk", nullptr, nullptr, OTimeout, false, false,
     "sends each line of standard input (one JSON value) to the host as a native messaging "
     "frame and prints each reply frame as a line.",
     Talk},
    {"start", "--installed", "NAME", OTimeout | KLooking, true, false,
     "as talk, with the host NAME that browser B finds (on Windows through the registry) "
     "started as B starts it.",
     Installed},
    {"check", "--check", "NAME", OTimeout | KLooking | KAllowing, false, false,
     "says for each browser and scope whether it can start host NAME, and why not: \"ok\" "
     "needs a manifest the browser accepts, that lets in each extension ID given, and a host "
     "that answers one message with one JSON frame, writes nothing else to standard output and "
     "exits with status 0 once its input closes.",
     Check},
    {"check-manifest", "--check-manifest", "FILE", OTimeout | OBrowser | OScope | KAllowing, true,
     false,
     "checks one manifest for browser chromium or firefox, that it lets in each extension ID "
     "given, and its host as check does: one JSON frame in answer to one message, nothing else "
     "on standard output, status 0 at the end of its input.",
     CheckManifest},
    {"install", "--install", "NAME", KLooking | KAllowing | OHost | OCopyHost | ODryRun, false,
     false, "writes the manifests that let browsers start the host (Linux, macOS).", Place},
    {"uninstall", "--uninstall", "NAME", KLooking | ODryRun, false, false,
     "removes what install wrote.", Unplace},
    {"locate", "--locate", "NAME", KLooking, false, false,
     "prints the manifests each browser would consider, in its order.", LocateAll},
    {"conformance", nullptr, nullptr,
     OTimeout | OInstalled | KLooking | OMessage | OPort | OIdle | OJUnit, false, true,
     "checks what any host must do, one line per check.", Conform},
    {"tap", "--tap", "NAME", OBrowser | OScope | OUserDataDir | OLog, true, false,
     "points the manifest that browser B uses for host NAME at a recorder, which passes every "
     "byte on unchanged and writes each message both ways, the host's standard error and how it "
     "ended to the log, one JSON object a line.",
     Tap},
    {"untap", "--untap", "NAME", OBrowser | OScope | OUserDataDir, true, false,
     "puts the manifest back as it was before tap.", Untap},
    {"record", "--record", nullptr, OLog, false, false,
     "the recorder, started in the host's place by a tapped manifest.", Record},
    {"read-log", "--read-log", "FILE", 0, false, false,
     "prints a recorder's log as readable lines.", ReadLog},
};

}  // namespace

int RunNmClient(const std::vector<std::string>& arguments, const std::string& invokedAs) {
  int status = 0;
  std::optional<TOptions> options = ParseCommandLine(arguments, KCommands, status);
  if (!options) return status;
  options->InvokedAs = invokedAs;
  return options->Command->Run(*options);
}
