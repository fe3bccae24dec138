#include "host_check.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iostream>
#include <map>

#include "browser_policy.h"
#include "files.h"
#include "flatpak_check.h"
#include "installed_extensions.h"
#include "loader.h"
#include "manifest_places.h"
#include "pipe.h"
#include "report.h"
#include "safe_file.h"
#include "shell_word.h"
#include "subprocess.h"
#include "tap_files.h"
#include "this_system.h"

namespace {

constexpr std::string_view KCheckMessage = "{\"text\": \"install-host check\"}";

// The places joined for a sentence: "A", "A and B", "A, B and C".
std::string Listed(const std::vector<TManifestPlace>& places) {
  std::string out;
  for (std::size_t i = 0; i < places.size(); ++i) {
    if (i > 0) out += i + 1 == places.size() ? " and " : ", ";
    out += places[i].Where;
  }
  return out;
}

// What --check says of one browser's places in one scope, after "<browser> <scope>: ": "ok" or
// the problem, and the manifest it is about. winner: the manifest that an earlier scope found,
// else empty, and then this scope's. Whether a manifest is found, and whether it has a problem.
struct TScopeVerdict {
  std::string Line;
  bool Found = false;
  bool Problem = false;
};

// What a browser shows its extension when a host fails in one of these ways: Chromium's own
// words for each, Firefox's one for all.
// What went wrong, as the browser sees it: Garbled, not frames; NotJSON, a frame that is not
// JSON; Exited, the host ended; Missing, the manifest's path names no file; NotStarted, the
// program could not be run. Chromium makes the process and the exec fails in it, so that it
// only sees the host end; it looks whether the file is there first.
enum class TFailure { Garbled, NotJSON, Exited, Missing, NotStarted };

TBrowserMessage ChromiumSays(TFailure failure) {
  switch (failure) {
    case TFailure::Garbled:
      return TBrowserMessage::CommunicationError;
    case TFailure::NotJSON:
      return TBrowserMessage::InvalidJSON;
    case TFailure::Missing:
      return TBrowserMessage::HostNotFound;
    case TFailure::Exited:
    case TFailure::NotStarted:
      break;
  }
  return TBrowserMessage::HostExited;
}

std::string BrowserSays(TBrowserFamily family, TFailure failure) {
  const TBrowserMessage message =
      family == TBrowserFamily::Chromium ? ChromiumSays(failure) : TBrowserMessage::UnexpectedError;
  std::string says = std::string(family == TBrowserFamily::Chromium ? "; Chromium" : "; Firefox") +
                     " says \"" + std::string(BrowserMessageText(message)) + "\"";
  // The end of the process and the end of its output reach Chromium in either order.
  if (family == TBrowserFamily::Chromium && failure == TFailure::NotStarted) {
    says += " (or \"" + std::string(BrowserMessageText(TBrowserMessage::CommunicationError)) +
            "\", as the failed start reaches it)";
  }
  return says;
}

// The first problem of a check's session, or empty.
std::string Verdict(const THostSession& session, TTransfer sent, bool answered, bool endedFirst,
                    const TSessionEnd& end, const TResolvedHost& host, int timeoutMs) {
  const TRecord record = session.Record();
  const TEvent* fault = FirstOf(record, TEventKind::NotAFrame);
  if (fault && fault->Fault == TFrameFault::NotJSON) {
    return "the host answered \"" + Shown(fault->Bytes, 60) + "\", which is not JSON" +
           BrowserSays(host.Family, TFailure::NotJSON);
  }
  if (fault && fault->Fault == TFrameFault::OverLimit) {
    return FaultText(fault->Fault, "the host", fault->Length, fault->Left) +
           BrowserSays(host.Family, TFailure::Garbled);
  }
  if (fault) {
    return "the host wrote \"" + Shown(fault->Bytes, 40) +
           "\" where a frame belongs: a browser reads that as a length and gives up; write "
           "nothing but frames to standard output" +
           BrowserSays(host.Family, TFailure::Garbled);
  }
  if (sent == TTransfer::TimedOut) {
    return "the host did not read its input within " + Seconds(timeoutMs);
  }
  if (endedFirst || sent == TTransfer::Closed) {
    return "the host ended without answering" + BrowserSays(host.Family, TFailure::Exited);
  }
  if (!answered) return "the host did not answer within " + Seconds(timeoutMs);
  if (end.Killed) {
    return "the host did not exit within " + Seconds(timeoutMs) +
           " after its input closed, as browsers end it; it and all it started were ended";
  }
  if (end.OutputHeldOpen) {
    return "the host exited, but a process it started kept its standard output open for " +
           Seconds(timeoutMs) + " (a browser waits for that too); it was ended";
  }
  if (end.End.Signal != 0) {
    return "the host was ended by signal " + std::to_string(end.End.Signal) + " (" +
           SignalName(end.End.Signal) + ")";
  }
  if (end.End.ExitStatus != 0) {
    return "the host exited with status " + std::to_string(end.End.ExitStatus) +
           " at the end of its input";
  }
  return {};
}

}  // namespace

std::optional<TBrowserFamily> FamilyNamed(const std::string& name) {
  if (name == "chromium") return TBrowserFamily::Chromium;
  if (name == "firefox") return TBrowserFamily::Firefox;
  return std::nullopt;
}

// Why a browser could not start the host at program, or empty. For every user's browser (a
// system manifest), it must also be safe: a host that another user can replace would run as
// whoever's browser starts it, so it is not even started here.
static std::string HostProblem(const std::string& program, bool forEveryone,
                               TBrowserFamily family) {
  if (const std::string why = WhyNotRunnable(program, forEveryone); !why.empty()) {
    const bool missing = !PathExists(program);
    return "the host cannot be started: " + why +
           BrowserSays(family, missing ? TFailure::Missing : TFailure::NotStarted);
  }
  if (!forEveryone) return {};
  // Along the path as written too: a folder anyone can write on it could lead elsewhere.
  std::string why;
  // Every user's browser runs the interpreter a script names too.
  for (const std::string& run : ProgramsRun(program)) {
    if (why.empty()) why = WhyNotSafeForEveryone(run);
    if (why.empty()) why = WhyOthersCanChange(run, true);
    // And what its loader loads from other than the system's folders (browsers start a host in
    // its own folder).
    if (why.empty()) {
      why = WhyOthersCanChangeWhatItLoads(run, program.substr(0, program.rfind('/')), false, true);
    }
  }
  if (!why.empty()) {
    return "not started: a host for every user must be root's alone, but " + why +
           " (copy it to a folder of root's: nm-client --install <NAME> --host " + program +
           " --scope system --copy-host)";
  }
  return {};
}

TResolvedHost ResolveManifest(const std::string& file, TBrowserFamily family, bool forEveryone,
                              const std::string& name, const std::string& root) {
  TResolvedHost resolved;
  resolved.Family = family;
  std::string error;
  const std::optional<std::string> text = ReadWholeFile(file, error);
  if (!text) {
    resolved.Problem = "cannot read the manifest: " +
                       (error.find(file) == std::string::npos ? file + ": " + error : error);
    return resolved;
  }
  THostManifest& manifest = resolved.Manifest;
  resolved.Problem = ReadHostManifest(*text, family, manifest).Text;
  if (resolved.Problem.empty()) {
    resolved.Problem = ManifestProblem(manifest, file, name, family, ThisSystem()).Text;
  }
  if (resolved.Problem.empty() && forEveryone) resolved.Problem = WhyNotReadableByAll(file);
  // Every user's browser reads it: whoever can change it chooses what they all start.
  if (const std::string why = forEveryone ? WhyOthersCanChange(file, true, root) : std::string();
      resolved.Problem.empty() && !why.empty()) {
    resolved.Problem =
        "not safe for every user: a user other than root could change the "
        "manifest, which every user's browser reads: " +
        why;
  }
  TLaunch& launch = resolved.Launch;
  launch.Program = HostProgram(manifest, file, family, ThisSystem());
  if (resolved.Problem.empty()) resolved.Problem = HostProblem(launch.Program, forEveryone, family);
  launch.Arguments = BrowserArguments(manifest, file, family, ThisSystem());
  // As a browser does: the host's folder as its working directory.
  launch.Folder = ParentFolder(launch.Program, ThisSystem());
  launch.Family = family;
  launch.Manifest = file;
  return resolved;
}

// (On Windows a browser reads the manifest only from a full path.)
TResolvedHost ResolvePlace(const TManifestPlace& place, bool forEveryone, const std::string& name,
                           const std::string& root) {
  if (IsAbsolutePath(place.File, ThisSystem())) {
    return ResolveManifest(place.File, place.Family, forEveryone, name, root);
  }
  TResolvedHost resolved;
  resolved.Problem = place.Where + " names " + place.File +
                     ", which is not an absolute path: browsers need the manifest's full path";
  return resolved;
}

std::string CheckHost(const TResolvedHost& host, int timeoutMs) {
  // Not the browser's verdict: the browser, as the user, may well start it.
  if (std::string refused = WhyRootMustNotStart(host.Launch); !refused.empty()) {
    return "not started: " + refused;
  }
  std::string error;
  TLaunch launch = host.Launch;
  launch.EndAtLimit = true;
  const std::unique_ptr<THostSession> session =
      THostSession::Start(launch, timeoutMs, nullptr, nullptr, error);
  if (!session) {
    return "the host cannot be started: " + error + BrowserSays(host.Family, TFailure::NotStarted);
  }
  const TTransfer sent = session->Send(KCheckMessage);
  const bool answered = sent == TTransfer::Done && session->WaitForReplies(1);
  const bool endedFirst = !answered && session->OutputEnded();
  const TSessionEnd end = session->Finish();
  return Verdict(*session, sent, answered, endedFirst, end, host, timeoutMs);
}

std::string DisallowedId(const TResolvedHost& host, const std::vector<std::string>& extensionIds,
                         const std::vector<std::string>& firefoxIds) {
  const bool firefox = host.Family == TBrowserFamily::Firefox;
  const std::vector<std::string>& wanted = firefox ? firefoxIds : extensionIds;
  const std::vector<std::string>& allowed = host.Manifest.AllowedIds;
  for (const std::string& id : wanted) {
    if (std::find(allowed.begin(), allowed.end(), id) != allowed.end()) continue;
    return std::string(firefox
                           ? "\"allowed_extensions\" does not list " + id
                           : "\"allowed_origins\" does not list chrome-extension://" + id + "/") +
           ", so the browser refuses that extension: " +
           (firefox ? "Firefox says \"" : "Chromium says \"") +
           std::string(BrowserMessageText(firefox ? TBrowserMessage::NoSuchApplication
                                                  : TBrowserMessage::Forbidden)) +
           "\"";
  }
  return {};
}

// A Flatpak browser's host, checked outside its sandbox: the wrapper, the permission to leave
// the sandbox, and the host that the wrapper starts, run directly. Empty for ok.
static std::string CheckFlatpakHost(const TResolvedHost& host, const std::string& app,
                                    int timeoutMs) {
  std::string error;
  const std::optional<TLaunch> wrapped = FlatpakWrapped(host.Launch.Program, error);
  if (!wrapped) return "the Flatpak wrapper cannot be read: " + error;
  const char* home = std::getenv("HOME");
  if (std::string why = FlatpakPermissionProblem(app, home ? home : ""); !why.empty()) return why;
  TResolvedHost direct = host;
  direct.Launch.Program = wrapped->Program;
  direct.Launch.Folder = wrapped->Folder;
  if (std::string why = HostProblem(direct.Launch.Program, false, host.Family); !why.empty()) {
    return "the wrapper starts " + direct.Launch.Program + ", but " + why;
  }
  const std::string verdict = CheckHost(direct, timeoutMs);
  if (!verdict.empty()) return "the host that the wrapper starts, run directly: " + verdict;
  return {};
}

// A manifest of the name in the folders of scope of another browser of family, which browser
// does not read (installed for Chrome, checked for Chromium).
struct TOtherManifest {
  std::string Browser, File;
  THostManifest Manifest;  // as read, for the values of the command that mends it
};
static std::optional<TOtherManifest> OtherBrowsersManifest(const std::string& browser,
                                                           TBrowserFamily family,
                                                           const std::string& scope,
                                                           const TCheckOptions& options) {
  const TLookup lookup{options.Root, options.UserDataDir, options.Os};
  for (const std::string& other : CheckedBrowsers()) {
    if (other == browser) continue;
    std::string error;
    for (const TManifestPlace& place : ManifestPlaces(options.Name, other, scope, lookup, error)) {
      if (place.File.empty() || place.Family != family) continue;
      TOtherManifest found{other, place.File, {}};
      if (const std::optional<std::string> text = ReadWholeFile(place.File, error))
        ReadHostManifest(*text, family, found.Manifest);
      return found;
    }
  }
  return std::nullopt;
}

// The command that writes the manifest browser looks for in scope, as it can be run: what the
// check was told filled in, placeholders for the rest (the host's: hostWord where given).
static std::string InstallCommand(const std::string& browser, const std::string& scope,
                                  TBrowserFamily family, const TCheckOptions& options,
                                  const TOtherManifest* known = nullptr,
                                  const char* hostWord = "<HOST-PATH>") {
  const bool firefox = family == TBrowserFamily::Firefox;
  const std::string self = ShellWord(options.InvokedAs);
  std::string command = scope == "system" ? "sudo " + self : self;
  const std::string host =
      known && !known->Manifest.Path.empty() ? ShellWord(known->Manifest.Path) : hostWord;
  command += " --install " + ShellWord(options.Name) + " --host " + host + " --browser " + browser +
             " --scope " + scope;
  const std::vector<std::string>& given = firefox ? options.FirefoxIds : options.ExtensionIds;
  const std::vector<std::string>& ids = given.empty() && known ? known->Manifest.AllowedIds : given;
  const char* option = firefox ? " --firefox-id " : " --extension-id ";
  if (ids.empty()) command += std::string(option) + (firefox ? "<FIREFOX-ID>" : "<EXTENSION-ID>");
  for (const std::string& id : ids) command += option + ShellWord(id);
  if (!options.UserDataDir.empty() && !firefox)
    command += " --user-data-dir " + ShellWord(options.UserDataDir);
  if (scope == "system") command += " --copy-host";
  return command;
}

// The browser's own data folder, where its profiles list their extensions, as the manifest's
// place shows it (a user folder lies inside it) or the user named it; empty if unknown.
static std::string DataFolderOf(const std::string& file, TBrowserFamily family,
                                const TCheckOptions& options) {
  const TSystem system = ThisSystem();
  if (family == TBrowserFamily::Chromium && !options.UserDataDir.empty())
    return options.UserDataDir;
  const std::string folder = ParentFolder(file, system);
  std::string above = ParentFolder(folder, system);
  if (family == TBrowserFamily::Chromium && FileName(folder, system) == "NativeMessagingHosts") {
    return above;
  }
  if (family == TBrowserFamily::Firefox && FileName(folder, system) == "native-messaging-hosts" &&
      FileName(above, system) == ".mozilla") {
    return above + "/firefox";
  }
  return {};
}

// Which of the extensions the manifest allows are installed in the browser's profiles, for the
// end of its line; empty where that cannot be told.
static std::string ExtensionsLine(const TResolvedHost& host, const std::string& file,
                                  const TCheckOptions& options) {
  const std::string data = DataFolderOf(file, host.Family, options);
  std::string unused;
  if (data.empty() || ResolvedPath(data, unused).empty()) return {};
  std::string line;
  // The IDs as the manifest's reader took them from the origins, which may have a path.
  for (const std::string& part : ExtensionReport(host.Family, data, host.Manifest.AllowedIds))
    line += "; " + part;
  return line;
}

// With --user-data-dir the profile named is the one the extension runs in: a manifest that lets
// in none of the unpacked extensions loaded there fails (a profile with none yet only warns).
static bool RefusesEveryUnpacked(const TResolvedHost& host, const TCheckOptions& options) {
  if (options.UserDataDir.empty() || host.Family != TBrowserFamily::Chromium) return false;
  const std::vector<std::string>& allowed = host.Manifest.AllowedIds;
  bool any = false;
  for (const TInstalledExtension& extension :
       InstalledExtensions(host.Family, options.UserDataDir).Extensions) {
    if (!extension.Unpacked) continue;
    if (std::find(allowed.begin(), allowed.end(), extension.Id) != allowed.end()) return false;
    any = true;
  }
  return any;
}

// What is missing where no manifest is found, and the command that writes one. Run by
// scripts/install-host, in its words: the folder that is missing, and its own options.
// As InstallCommand, in scripts/install-host's words, as the check was run by it; the host named
// only where known (hostWord: a placeholder for it, else none: the checkout's own).
static std::string InstallHostCommand(const std::string& browser, const std::string& scope,
                                      TBrowserFamily family, const TCheckOptions& options,
                                      const TOtherManifest* known, const char* hostWord) {
  // The IDs it was given (or another manifest allows), which install-host needs too.
  const bool firefox = family == TBrowserFamily::Firefox;
  const std::vector<std::string>& given = firefox ? options.FirefoxIds : options.ExtensionIds;
  const std::vector<std::string>& ids = given.empty() && known ? known->Manifest.AllowedIds : given;
  std::string command = "scripts/install-host";
  if (options.Name != "echo_host") command += " --name " + ShellWord(options.Name);
  command += " --browser " + browser + " --" + scope;
  if (known && !known->Manifest.Path.empty()) {
    command += " --host " + ShellWord(known->Manifest.Path);
  } else if (hostWord) {
    command += std::string(" --host ") + hostWord;
  }
  for (const std::string& id : ids)
    command += (firefox ? " --firefox-id " : " --extension-id ") + ShellWord(id);
  if (ids.empty())
    command += firefox ? " --firefox-id <FIREFOX-ID>" : " --extension-id <EXTENSION-ID>";
  if (!options.UserDataDir.empty() && !firefox)
    command += " --user-data-dir " + ShellWord(options.UserDataDir);
  return command;
}

// The policies in folder, read once however many scopes are checked: a policy file may be large.
static const TNativeMessagingPolicy& PoliciesOf(const std::string& folder) {
  static std::map<std::string, TNativeMessagingPolicy> read;
  const auto found = read.find(folder);
  if (found != read.end()) return found->second;
  const TNativeMessagingPolicy& policy =
      read.emplace(folder, ReadNativeMessagingPolicy(folder)).first->second;
  // Said once: a file that could not be read leaves its policies unknown, which the verdicts
  // below cannot show.
  for (const std::string& note : policy.Notes) Report("policies: " + note);
  return policy;
}

static std::string Missing(const std::string& browser, const std::vector<TManifestPlace>& places,
                           const std::string& scope, const TCheckOptions& options) {
  const std::optional<TOtherManifest> other =
      OtherBrowsersManifest(browser, places.front().Family, scope, options);
  const std::string none = "no manifest: " + Listed(places) +
                           (places.size() == 1 ? " does not exist" : " do not exist") +
                           (other ? "; " + other->Browser + "'s folder has one, which " + browser +
                                        " does not read: " + other->File
                                  : std::string());
  if (ThisSystem() == TSystem::Windows) {
    return none + " (to write it: reg add \"" + places.front().Where +
           "\" /ve /t REG_SZ /d \"<MANIFEST-PATH>\" /f)";
  }
  if (!options.AsInstallHost) {
    return none + " (to write it: " +
           InstallCommand(browser, scope, places.front().Family, options,
                          other ? &*other : nullptr) +
           ")";
  }
  const std::string first = places.front().Where;
  const std::string folder = ParentFolder(first, TSystem::Posix);
  std::string unused;
  const std::string what = ResolvedPath(folder, unused).empty()
                               ? "the folder " + folder + " does not exist"
                               : first + " does not exist";
  const std::string command = InstallHostCommand(browser, scope, places.front().Family, options,
                                                 other ? &*other : nullptr, nullptr);
  return "no manifest: " + what +
         (other ? "; " + other->Browser + "'s folder has one, which " + browser +
                      " does not read: " + other->File
                : std::string()) +
         " (" + command + " writes it)";
}

// What the administrators' policies say of scope's line, if they decide it.
static std::optional<TScopeVerdict> PolicyVerdict(const TNativeMessagingPolicy& policies,
                                                  const std::string& scope,
                                                  const TCheckOptions& options) {
  const TPolicyEffect policy = PolicyEffect(policies, options.Name);
  if (policy.Blocked) {
    return TScopeVerdict{"blocked: " + policy.Why + ": Chromium says \"" +
                             std::string(BrowserMessageText(TBrowserMessage::DisabledByPolicy)) +
                             "\"",
                         true, true};
  }
  if (policy.SystemOnly && scope == "user") {
    return TScopeVerdict{"not read: " + policy.Why +
                         ", so Chromium reads only system manifests (for this "
                         "folder alone it says \"" +
                         std::string(BrowserMessageText(TBrowserMessage::HostNotFound)) + "\")"};
  }
  return std::nullopt;
}

static bool EndsWithExe(const std::string& program) {
  std::string tail = program.size() < 4 ? program : program.substr(program.size() - 4);
  for (char& c : tail) c = char(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".exe";
}

void FollowLaunchPolicy(TLaunch& launch, const TNativeMessagingPolicy& policy) {
  launch.ExeDirectly = policy.ExecutablesLaunchDirectly == true;
}

// How the host is started, on the line where a policy changes it.
static std::string LaunchNote(const TLaunch& launch, const TNativeMessagingPolicy& policy) {
  if (!launch.ExeDirectly || !EndsWithExe(launch.Program)) return {};
  return "; started directly, not through cmd.exe: the policy "
         "NativeHostsExecutablesLaunchDirectly is 1 in " +
         policy.ExecutablesLaunchDirectlyFile;
}

static TScopeVerdict CheckScope(const std::string& browser,
                                const std::vector<TManifestPlace>& places, const std::string& scope,
                                const TCheckOptions& options, std::string& winner) {
  if (places.empty()) return {"no " + scope + " place is documented for this browser"};
  // The browser stops at the first place that names a manifest, usable or not.
  const auto place = std::find_if(places.begin(), places.end(), [](const TManifestPlace& p) {
    return !p.File.empty() || !p.Unusable.empty();
  });
  const TNativeMessagingPolicy& policy =
      PoliciesOf(PolicyFolder(browser, {options.Root, options.UserDataDir, options.Os}));
  if (std::optional<TScopeVerdict> decided = PolicyVerdict(policy, scope, options)) {
    return *decided;
  }
  // Past the policies, Chromium judges the name it was asked for before it looks for a manifest.
  if (places.front().Family == TBrowserFamily::Chromium &&
      !IsValidHostName(options.Name, TBrowserFamily::Chromium)) {
    return {"the name " + options.Name +
                " breaks Chromium's rule (lower-case letters, digits and _, in words joined by "
                "single dots), so it looks for no manifest: Chromium says \"" +
                std::string(BrowserMessageText(TBrowserMessage::InvalidName)) + "\"",
            false, true};
  }
  if (place == places.end()) return {Missing(browser, places, scope, options)};
  if (!place->Unusable.empty()) return {place->Unusable + " (" + place->Where + ")", true, true};
  // A tapped manifest that is not used records nothing: said, as on the line of one in use.
  if (!winner.empty())
    return {"not used: " + winner + " wins over " + place->File + TapNote(place->File), true};
  winner = place->File;
  TResolvedHost host = ResolvePlace(*place, scope == "system", options.Name, options.Root);
  FollowLaunchPolicy(host.Launch, policy);
  std::string verdict = host.Problem;
  if (!verdict.empty() && !host.Launch.Program.empty() && !PathExists(host.Launch.Program) &&
      ThisSystem() != TSystem::Windows) {
    // A host moved away: the manifest written afresh for where it is now, its IDs kept.
    TOtherManifest moved{browser, place->File, host.Manifest};
    moved.Manifest.Path.clear();
    verdict +=
        "; if it has moved: " +
        (options.AsInstallHost
             ? InstallHostCommand(browser, scope, place->Family, options, &moved, "<NEW-PATH>")
             : InstallCommand(browser, scope, place->Family, options, &moved, "<NEW-PATH>"));
  }
  if (verdict.empty()) verdict = DisallowedId(host, options.ExtensionIds, options.FirefoxIds);
  const std::optional<std::string> app = FlatpakAppOf(place->File);
  if (verdict.empty()) {
    verdict =
        app ? CheckFlatpakHost(host, *app, options.TimeoutMs) : CheckHost(host, options.TimeoutMs);
  }
  if (verdict.empty() && RefusesEveryUnpacked(host, options)) {
    verdict = "the manifest lets in none of the unpacked extensions of " + options.UserDataDir +
              ": Chromium says \"" + std::string(BrowserMessageText(TBrowserMessage::Forbidden)) +
              "\" to them";
  }
  const bool ok = verdict.empty();
  if (ok) {
    verdict = app ? "ok as far as can be seen outside the sandbox (the wrapper, the override, "
                    "the host run directly)"
                  : "ok";
  }
  for (const std::string& warning : host.Manifest.Warnings) verdict += "; warning: " + warning;
  verdict += LaunchNote(host.Launch, policy) + TapNote(place->File);
  return {verdict + " (" + place->File + ")" + ExtensionsLine(host, place->File, options), true,
          !ok};
}

int CheckInstalled(const TCheckOptions& options) {
  const std::string& name = options.Name;
  const TLookup lookup{options.Root, options.UserDataDir, options.Os};
  const std::vector<std::string> browsers =
      options.Browsers.empty() ? CheckedBrowsers() : options.Browsers;
  std::vector<std::string> scopes = {"user", "system"};
  if (!options.Scope.empty()) scopes = {options.Scope};
  bool found = false, problems = false;
  std::string absent;
  for (const std::string& b : browsers) {
    // Unasked, a browser that is not here gets no lines of its own, only a name in one line.
    if (options.Browsers.empty() && !BrowserPresent(b, lookup)) {
      absent += (absent.empty() ? "" : ", ") + b;
      continue;
    }
    std::string winner;
    for (const std::string& s : scopes) {
      std::string error;
      const std::vector<TManifestPlace> places = ManifestPlaces(name, b, s, lookup, error);
      if (!error.empty()) {
        return Report(error);
      }
      const TScopeVerdict verdict = CheckScope(b, places, s, options, winner);
      std::cout << b << " " << s << ": " << verdict.Line << std::endl;
      found = found || verdict.Found;
      problems = problems || verdict.Problem;
    }
  }
  if (!absent.empty()) {
    std::cout << "not installed here, so not checked: " << absent
              << " (--browser NAME checks one all the same)" << std::endl;
  }
  return found && !problems ? 0 : 1;
}
