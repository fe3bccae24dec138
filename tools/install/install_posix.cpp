#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <stdexcept>

#include "browser_places.h"
#include "copy_mark.h"
#include "extension_ids.h"
#include "host_manifest.h"
#include "host_rules.h"
#include "install.h"
#include "json_string.h"
#include "manifest_places.h"
#include "package_owner.h"
#include "printable.h"
#include "refused.h"
#include "safe_file.h"
#include "shell_word.h"
#include "tap_files.h"
#include "this_os.h"

namespace {

// In the description, so that uninstalling knows what it wrote (browsers want one there).
constexpr std::string_view KMarker = "Echoes the text of each message (written by install-host)";
// The same, for a manifest whose host is the copy that --copy-host made.
constexpr std::string_view KCopiedMarker =
    "Echoes the text of each message (written by install-host, with a copy of the host)";

enum class TAction { Install, Uninstall, Locate };

struct TContext {
  const TInstallOptions& Options;
  TAction Action;
  TLookup Lookup;
  TBrowserOs Os = TBrowserOs::Linux;
  TBrowserEnvironment Environment;
  std::string Scope;  // "user" or "system"
  std::string Prefix;
  // A file of a browser named was left, as another browser reads it: the exit status says so.
  mutable bool LeftShared = false;
};

// How the scope's option is written by the caller.
std::string ScopeOption(const TContext& context, const std::string& scope) {
  return context.Options.AsInstallHost ? "--" + scope : "--scope " + scope;
}

void Say(const TContext& context, const std::string& line) {
  std::cerr << context.Prefix << line << "\n";
}

void CheckValues(const TInstallOptions& options) {
  if (!IsValidHostName(options.Name)) {
    throw ERefused("'" + Printable(options.Name) +
                   "' is not a valid host name (lower-case letters, digits, _ and ., no leading, "
                   "trailing or doubled dot)");
  }
  for (const std::string& browser : options.Browsers) {
    if (browser != "all" && browser != "installed" && !IsKnownBrowser(browser))
      throw ERefused("unknown browser '" + Printable(browser) + "' (see --help)");
  }
  for (const std::string& id : options.ExtensionIds) {
    if (!IsChromiumExtensionId(id))
      throw ERefused("'" + Printable(id) + "' is not a Chromium extension ID (32 letters a to p)");
  }
  for (const std::string& id : options.FirefoxIds) {
    if (!IsFirefoxExtensionId(id))
      throw ERefused("'" + Printable(id) +
                     "' is not a Firefox extension ID (name@domain or {UUID})");
  }
  if (!options.Scope.empty() && options.Scope != "user" && options.Scope != "system")
    throw ERefused("--scope is user or system, not " + Printable(options.Scope));
  if (!options.Os.empty() && !OsNamed(options.Os))
    throw ERefused("--os is linux or macos, not " + Printable(options.Os));
}

void CheckScope(const TContext& context) {
  const TInstallOptions& options = context.Options;
  const bool writes = context.Action != TAction::Locate;
  if (writes && RunningAsRoot() && options.Scope.empty() && options.Root.empty()) {
    // sudo without the system scope would write into root's own HOME, where no one's browser
    // looks.
    const char* home = std::getenv("HOME");
    throw ERefused("running as root: say " + ScopeOption(context, "system") +
                   " to install for every user, or " + ScopeOption(context, "user") +
                   " for root's own browsers (" + (home ? home : "no HOME") + ")");
  }
  if (writes && context.Scope == "system" && options.Root.empty() && !RunningAsRoot()) {
    throw ERefused(ScopeOption(context, "system") +
                   " writes into system folders: run it as root (sudo)");
  }
  if (options.CopyHost && context.Scope != "system")
    throw ERefused("--copy-host goes with " + ScopeOption(context, "system"));
  if ((context.Scope == "user" || !writes) && context.Environment.Home.empty())
    throw ERefused("HOME is not set");
}

void AddOnce(std::vector<TBrowser>& chosen, const TBrowser& browser) {
  for (const TBrowser& b : chosen) {
    if (b.Name == browser.Name) return;
  }
  chosen.push_back(browser);
}

// Every browser of the table that is present here; the others are named in skipped.
void ChooseInstalled(const TContext& context, std::vector<TBrowser>& chosen, std::string& skipped) {
  for (const auto* list : {&NativeBrowsers(), &FlatpakBrowsers()}) {
    for (const std::string& name : *list) {
      const std::optional<TBrowser> browser =
          DescribeBrowser(name, context.Os, context.Environment);
      if (!browser) continue;
      if (name == "chromium" && context.Os == TBrowserOs::Linux &&
          ChromiumIsSnap(context.Environment)) {
        skipped += " chromium (a snap: it cannot start native hosts)";
      } else if (Present(*browser, context.Os)) {
        AddOnce(chosen, *browser);
      } else {
        skipped += " " + name;
      }
    }
  }
}

// The browsers that name (a browser or "all") stands for.
void ChooseNamed(const TContext& context, const std::string& name, std::vector<TBrowser>& chosen) {
  std::vector<std::string> list = {name};
  if (name == "all") {
    list = NativeBrowsers();
    if (context.Action == TAction::Uninstall)
      list.insert(list.end(), FlatpakBrowsers().begin(), FlatpakBrowsers().end());
  }
  for (const std::string& candidate : list) {
    std::string error;
    const std::optional<TBrowser> browser = BrowserHere(candidate, context.Lookup, error);
    if (!browser && name == "all" && WhyRefused(candidate).empty()) continue;
    if (!browser) throw ERefused(error);
    if (candidate == "chromium" && context.Action == TAction::Install && context.Scope == "user" &&
        context.Options.UserDataDir.empty() && context.Os == TBrowserOs::Linux &&
        ChromiumIsSnap(context.Environment))
      throw ERefused(WhyRefused("chromium-snap"));
    AddOnce(chosen, *browser);
  }
}

std::vector<TBrowser> ChooseBrowsers(const TContext& context) {
  std::vector<std::string> asked = context.Options.Browsers;
  if (asked.empty()) asked = {context.Action == TAction::Uninstall ? "all" : "installed"};
  std::vector<TBrowser> chosen;
  std::string skipped;
  for (const std::string& name : asked) {
    if (name == "installed") {
      ChooseInstalled(context, chosen, skipped);
    } else {
      ChooseNamed(context, name, chosen);
    }
  }
  if (chosen.empty())
    throw ERefused("no browser found here (looked for:" + skipped + "); name one with --browser");
  if (!skipped.empty() && context.Action != TAction::Locate)
    Say(context, "skipped, not found here:" + skipped);
  return chosen;
}

std::string DefaultHost() {
  const std::string self = OwnExecutable();
  return self.empty() ? "echo-host" : self.substr(0, self.rfind('/') + 1) + "echo-host";
}

// The host made absolute, links resolved, and fit to go into a manifest.
std::string ResolveHost(const TInstallOptions& options) {
  if (options.HostGiven && options.Host.empty()) throw ERefused("--host needs a path, not \"\"");
  std::string host = options.Host.empty() ? DefaultHost() : options.Host;
  if (host.front() != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) throw ERefused("cannot tell the current folder");
    host = std::string(cwd) + "/" + host;
  }
  if (std::any_of(host.begin(), host.end(), [](char c) { return c >= 0 && c < 0x20; }))
    throw ERefused("the host path has a control character: " + Printable(host));
  struct stat st;
  if (stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    throw ERefused(
        "the host '" + Printable(host) + "' is not a file" +
        (options.Host.empty() ? " (give --host PATH, or build it first: scripts/demo)" : ""));
  if (access(host.c_str(), X_OK) != 0)
    throw ERefused("the host '" + Printable(host) + "' is not executable");
  char real[PATH_MAX];
  if (realpath(host.c_str(), real) == nullptr)
    throw ERefused("cannot resolve the host '" + Printable(host) + "'");
  if (const std::string why = WhyNotAHostPath(real); !why.empty())
    throw ERefused("the host's real path " + Printable(real) + " cannot go in a manifest: " + why);
  return real;
}

void NeedIds(const std::vector<TBrowser>& chosen, const TInstallOptions& options) {
  std::string chromium;
  bool firefox = false;
  for (const TBrowser& browser : chosen) {
    if (browser.Family == TBrowserFamily::Chromium)
      chromium += (chromium.empty() ? "" : " ") + browser.Name;
    firefox = firefox || browser.Family == TBrowserFamily::Firefox;
  }
  if (!chromium.empty() && options.ExtensionIds.empty())
    throw ERefused("Chromium-family browsers (" + chromium + ") need at least one --extension-id");
  if (firefox && options.FirefoxIds.empty())
    throw ERefused("Firefox needs at least one --firefox-id");
}

// The folder above path (ParentFolder for POSIX paths).
std::string Parent(const std::string& path) {
  return ParentFolder(path, TSystem::Posix);
}

std::string Base(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

// A JSON string literal.
std::string Quoted(std::string_view text) {
  std::string out = "\"";
  AppendEscapedText(out, text);
  return out + "\"";
}

std::string ManifestText(const TContext& context, TBrowserFamily family, const std::string& path,
                         bool copied) {
  const TInstallOptions& options = context.Options;
  const bool firefox = family == TBrowserFamily::Firefox;
  std::string allowed;
  for (const std::string& id : firefox ? options.FirefoxIds : options.ExtensionIds) {
    if (!allowed.empty()) allowed += ", ";
    allowed += Quoted(firefox ? id : "chrome-extension://" + id + "/");
  }
  return "{\n  \"name\": " + Quoted(options.Name) +
         ",\n  \"description\": " + Quoted(copied ? KCopiedMarker : KMarker) +
         ",\n  \"path\": " + Quoted(path) + ",\n  \"type\": \"stdio\",\n  " +
         (firefox ? "\"allowed_extensions\": [" : "\"allowed_origins\": [") + allowed + "]\n}\n";
}

// What a Flatpak browser starts: the host outside the sandbox, in its own folder, as a browser
// outside one would start it.
std::string WrapperText(const std::string& host) {
  return "#!/bin/sh\n# " + std::string(KMarker) +
         ": runs the host outside the Flatpak sandbox.\nexec flatpak-spawn --host --directory=" +
         ShellQuoted(Parent(host)) + " " + ShellQuoted(host) + " \"$@\"\n";
}

}  // namespace

namespace {

// What of ours text is: empty if not ours, else "manifest", "copied" (its host is a copy) or
// "wrapper".
std::string OursIn(const std::string& text) {
  if (text.rfind("#!/bin/sh\n# " + std::string(KMarker) + ":", 0) == 0) return "wrapper";
  // Read as the family it was written for, whose reader takes its shape without a problem.
  for (const TBrowserFamily family : {TBrowserFamily::Chromium, TBrowserFamily::Firefox}) {
    THostManifest manifest;
    if (!ReadHostManifest(text, family, manifest).Text.empty()) continue;
    if (manifest.Description == KMarker) return "manifest";
    if (manifest.Description == KCopiedMarker) return "copied";
  }
  return {};
}

// The host that a manifest of ours starts, when it is the copy.
std::string CopiedHost(const std::string& text) {
  if (OursIn(text) != "copied") return {};
  THostManifest manifest;
  ReadHostManifest(text, TBrowserFamily::Firefox, manifest);
  return manifest.Path;
}

// What a file put in place is, which says how an earlier one there is known to be ours.
enum class TKind { Manifest, Wrapper, Copy, CopyMark };

// One file to be put in place.
struct TWrite {
  std::string File;
  std::string Text;
  unsigned Mode = 0644;
  std::string Report;  // what is printed once it is written
  TKind Kind = TKind::Manifest;
};

// The mark beside a copy, if there is one.
std::optional<TCopyMark> ReadCopyMark(const std::string& copy) {
  std::string error;
  const std::optional<std::string> text = ReadRegularFile(CopyMarkPath(copy), error);
  return text ? ParseCopyMark(*text) : std::nullopt;
}

// Why the copy's file, with bytes, is not install-host's (a file without the mark, or one that
// is no longer what it copied), or empty.
std::string WhyNotOurCopy(const std::string& copy, const std::string& bytes) {
  const std::optional<TCopyMark> mark = ReadCopyMark(copy);
  if (!mark) return "install-host did not copy it there";
  // (An unreadable mark, or a file in the mark's place that is not one, was not written by us.)
  if (!mark->Digest.empty() && mark->Digest != Digest(bytes))
    return "it has changed since install-host copied it there";
  return {};
}

const char* FamilyWord(TBrowserFamily family) {
  return family == TBrowserFamily::Firefox ? "firefox" : "chromium";
}

// The folders of the context's scope that browser reads; empty, said why when installing.
std::vector<std::string> Folders(const TContext& context, const TBrowser& browser) {
  const bool say = context.Action == TAction::Install;
  if (context.Scope == "user") {
    if (browser.UserFolder.empty() && say) {
      Say(context, "skipped " + browser.Name + ": it reads no user folder here; try " +
                       ScopeOption(context, "system"));
    }
    if (browser.UserFolder.empty()) return {};
    return {browser.UserFolder};
  }
  if (!browser.FlatpakId.empty()) {
    if (say)
      Say(context, "skipped " + browser.Name + ": a Flatpak browser reads only its user folder");
    return {};
  }
  std::vector<std::string> folders;
  for (const std::string& folder : SystemTargets(browser, context.Options.Root))
    folders.push_back(context.Options.Root + folder);
  if (folders.empty() && say) {
    Say(context, "skipped " + browser.Name + ": it has no documented system folder; use " +
                     ScopeOption(context, "user"));
  }
  return folders;
}

std::string WrapperFile(const TContext& context, const TBrowser& browser) {
  if (browser.FlatpakId.empty()) return {};
  return context.Environment.Home + "/.var/app/" + browser.FlatpakId + "/echo-host-wrappers/" +
         context.Options.Name;
}

// The deepest folder of path that exists.
std::string Existing(std::string path) {
  for (struct stat st; path.size() > 1 && lstat(path.c_str(), &st) != 0;) path = Parent(path);
  return path;
}

// The copy that --copy-host makes, and the check that every user's browser may start the host.
std::string PlaceHostForEveryone(const TContext& context, const std::string& host,
                                 std::vector<TWrite>& writes) {
  const TInstallOptions& options = context.Options;
  std::string placed = host;
  if (options.CopyHost) {
    const std::string& folder = *options.CopyHost;
    if (folder.empty() || folder.front() != '/')
      throw ERefused("--copy-host needs an absolute folder: " + Printable(folder));
    placed = (folder == "/" ? "" : folder) + "/" + Base(host);
    if (const std::string why = WhyNotAHostPath(placed); !why.empty())
      throw ERefused("the copy " + Printable(placed) + " cannot go in a manifest: " + why);
    std::string error;
    const std::optional<std::string> bytes = ReadRegularFile(host, error);
    if (!bytes) throw ERefused(error);
    writes.push_back({options.Root + placed, *bytes, 0755,
                      "copied " + host + " to " + options.Root + placed, TKind::Copy});
    // Every host whose manifests start the copy, this one among them.
    TCopyMark mark = ReadCopyMark(options.Root + placed).value_or(TCopyMark{});
    if (std::find(mark.Names.begin(), mark.Names.end(), options.Name) == mark.Names.end())
      mark.Names.push_back(options.Name);
    mark.Digest = Digest(*bytes);
    writes.push_back(
        {CopyMarkPath(options.Root + placed), CopyMarkText(mark), 0644, {}, TKind::CopyMark});
  }
  // Under --root the host is where it will be on the target system: nothing to check here.
  if (!options.Root.empty()) return placed;
  const std::string judged = options.CopyHost ? Existing(Parent(placed)) : placed;
  std::string reason = WhyNotRootsAlone(judged);
  // What its #! line names (or an ELF host's loader) runs for every user too, copy or not.
  const std::vector<std::string> run = ProgramsRun(host);
  for (std::size_t i = 1; i < run.size() && reason.empty(); ++i) {
    reason = WhyNotRootsAlone(run[i]);
    if (reason.empty()) reason = WhyOthersCanChange(run[i], true);
    if (!reason.empty()) {
      throw ERefused(
          "for every user, what the host's #! line or loader runs must be root's alone, but " +
          reason);
    }
  }
  if (!reason.empty()) {
    throw ERefused("for every user, the host must be root's alone and reachable by all, but " +
                   reason + ": add --copy-host to copy it to " + KDefaultCopyFolder +
                   " (or --copy-host DIR)");
  }
  return placed;
}

// Who owns file, for a refusal: its package, where one does.
std::string Owner(const TContext& context, const std::string& file) {
  if (!context.Options.Root.empty()) return {};
  const std::string package = PackageOwning(file);
  return package.empty() ? std::string() : " (it belongs to the package " + package + ")";
}

// Why the file that write replaces, if there is one, is not install-host's to replace: another
// product's manifest or wrapper of the same name, a package's file, a tapped manifest (whose
// untap would bring the old one back), or a file of the copy's name that install-host did not
// copy there.
std::string WhyNotOursToReplace(const TContext& context, const TWrite& write) {
  struct stat st;
  if (lstat(write.File.c_str(), &st) != 0) return {};
  if (write.Kind == TKind::CopyMark) {
    std::string error;
    const std::optional<std::string> text = ReadRegularFile(write.File, error);
    if (text && ParseCopyMark(*text)) return {};
    return write.File + " is not install-host's mark of a copy" + Owner(context, write.File) +
           ": not replaced; copy the host to another folder (--copy-host DIR)";
  }
  if (S_ISLNK(st.st_mode)) return write.File + " is a link: not replaced; remove it first";
  const std::string owner = Owner(context, write.File);
  const std::string refused = write.File + " is not install-host's" + owner;
  if (write.Kind == TKind::Copy) {
    std::string error;
    const std::optional<std::string> bytes = ReadRegularFile(write.File, error);
    std::string why = bytes ? WhyNotOurCopy(write.File, *bytes) : error;
    // Another host's copy of the same file name, with other bytes: not to be swapped under it.
    const TCopyMark mark = ReadCopyMark(write.File).value_or(TCopyMark{});
    const bool others =
        std::any_of(mark.Names.begin(), mark.Names.end(),
                    [&](const std::string& n) { return n != context.Options.Name; });
    if (why.empty() && others && mark.Digest != Digest(write.Text)) {
      return write.File + " is the copy of another host (" + mark.Names.front() +
             ") with other bytes: not replaced; copy this one to another folder (--copy-host DIR)";
    }
    if (why.empty()) return {};
    // The package that owns it says most; else why it is not install-host's copy.
    return refused + (owner.empty() ? " (" + why + ")" : "") +
           ": not replaced; copy the host to another folder (--copy-host DIR)";
  }
  std::string error;
  const std::optional<std::string> text = ReadRegularFile(write.File, error);
  const std::string ours = text ? OursIn(*text) : std::string();
  const bool fits =
      write.Kind == TKind::Wrapper ? ours == "wrapper" : !ours.empty() && ours != "wrapper";
  if (!fits)
    return refused + ": not replaced; remove it first if nothing uses it, or choose another --name";
  if (write.Kind == TKind::Manifest && !TapNote(write.File).empty()) {
    return write.File + " is tapped by nm-client's recorder: not replaced; run nm-client --untap " +
           context.Options.Name + " for that browser first";
  }
  return {};
}

void Perform(const TContext& context, const std::vector<TWrite>& writes) {
  for (const TWrite& write : writes) {
    if (const std::string why = TSafeFolder::WhyNotWritable(Parent(write.File)); !why.empty())
      throw ERefused(why);
    if (const std::string why = WhyNotOursToReplace(context, write); !why.empty())
      throw ERefused(why);
    // What every user's browser reads must not be in a folder another user could change.
    if (context.Scope == "system" && context.Options.Root.empty()) {
      if (const std::string why = WhyOthersCanChange(Existing(Parent(write.File)), true);
          !why.empty())
        throw ERefused("not written for every user: " + why);
    }
  }
  for (const TWrite& write : writes) {
    if (context.Options.DryRun && write.Kind == TKind::Copy) {
      std::cout << "would write " << write.File << ": a copy of the host, " << write.Text.size()
                << " bytes\n";
      continue;
    }
    if (context.Options.DryRun) {
      std::cout << "would write " << write.File << ":\n" << write.Text;
      continue;
    }
    std::string error;
    const std::unique_ptr<TSafeFolder> folder = TSafeFolder::Open(Parent(write.File), true, error);
    if (!folder || !folder->WriteFile(Base(write.File), write.Text, write.Mode, error))
      throw ERefused(error);
    if (!write.Report.empty()) std::cout << write.Report << std::endl;
  }
}

void Install(const TContext& context, const std::vector<TBrowser>& chosen) {
  std::string host = ResolveHost(context.Options);
  NeedIds(chosen, context.Options);
  std::vector<TWrite> writes;
  const bool forEveryone = context.Scope == "system";
  if (forEveryone) host = PlaceHostForEveryone(context, host, writes);
  std::vector<std::string> done, overrides;
  for (const TBrowser& browser : chosen) {
    const std::vector<std::string> folders = Folders(context, browser);
    if (folders.empty()) continue;
    std::string target = host;
    if (const std::string wrapper = WrapperFile(context, browser); !wrapper.empty()) {
      if (const std::string why = WhyNotAHostPath(wrapper); !why.empty())
        throw ERefused("the wrapper " + Printable(wrapper) + " cannot go in a manifest: " + why);
      writes.push_back({wrapper, WrapperText(host), 0755, "wrote " + wrapper, TKind::Wrapper});
      overrides.push_back(browser.FlatpakId);
      target = wrapper;
    }
    for (const std::string& folder : folders) {
      const std::string file = folder + "/" + context.Options.Name + ".json";
      // The same folder can serve more than one browser (Chrome's, --user-data-dir).
      if (std::find(done.begin(), done.end(), file) != done.end()) continue;
      done.push_back(file);
      writes.push_back(
          {file,
           ManifestText(context, browser.Family, target, context.Options.CopyHost.has_value()),
           0644, "wrote " + file});
    }
  }
  Perform(context, writes);
  if (context.Options.DryRun) return;
  for (const std::string& id : overrides) {
    std::cout << "for " << id << " to start the host outside its sandbox, run once: flatpak "
              << "override --user --talk-name=org.freedesktop.Flatpak " << id << "\n";
  }
}

// Why install-host must leave file, which it would remove, or empty: written by someone else,
// tapped (the recorder's files would be left, and an untap would bring it back), or a copy of
// the host without the mark of install-host's copy.
std::string WhyLeft(const std::string& file, const std::string& text, bool copy) {
  if (copy) return WhyNotOurCopy(file, text);
  if (OursIn(text).empty()) return "it was not written by install-host";
  if (!TapNote(file).empty()) return "it is tapped by nm-client's recorder: --untap it first";
  return {};
}

// Whether the copy at file (in folder) still serves hosts of other names: then this name is
// taken out of its mark and the copy left, said.
bool KeptForOthers(const TContext& context, TSafeFolder& folder, const std::string& file) {
  TCopyMark mark = ReadCopyMark(file).value_or(TCopyMark{});
  std::erase(mark.Names, context.Options.Name);
  if (mark.Names.empty()) return false;
  Say(context, "leaving " + file + ": the host " + mark.Names.front() + " still uses it");
  std::string error;
  if (!context.Options.DryRun &&
      !folder.WriteFile(Base(CopyMarkPath(file)), CopyMarkText(mark), 0644, error))
    throw ERefused(error);
  return true;
}

void Remove(const TContext& context, const std::string& file, bool copy,
            std::vector<std::string>& copies) {
  std::string error;
  const std::unique_ptr<TSafeFolder> folder = TSafeFolder::Open(Parent(file), false, error);
  if (!folder) return;
  const std::optional<std::string> text = folder->ReadFile(Base(file), error);
  if (!text) {
    if (!error.empty()) Say(context, "leaving " + file + ": " + error);
    return;
  }
  if (const std::string why = WhyLeft(file, *text, copy); !why.empty()) {
    Say(context, "leaving " + file + ": " + why);
    return;
  }
  if (const std::string host = CopiedHost(*text); !host.empty()) copies.push_back(host);
  if (copy && KeptForOthers(context, *folder, file)) return;
  if (context.Options.DryRun) {
    std::cout << "would remove " << file << "\n";
    return;
  }
  if (!folder->RemoveFile(Base(file), error)) throw ERefused(error);
  if (copy) folder->RemoveFile(Base(CopyMarkPath(file)), error);
  std::cout << "removed " << file << std::endl;
}

// A browser's name without its channel: chrome-beta is Chrome.
std::string_view Product(std::string_view name) {
  return name.substr(0, name.find('-'));
}

// The browsers other than those chosen (and their other channels) that read folder in the
// context's scope: a manifest there is theirs too.
std::vector<std::string> AlsoReadBy(const TContext& context, const std::vector<TBrowser>& chosen,
                                    const std::string& folder) {
  std::vector<std::string> others;
  for (const std::string& name : NativeBrowsers()) {
    const std::optional<TBrowser> browser = DescribeBrowser(name, context.Os, context.Environment);
    if (!browser || std::any_of(chosen.begin(), chosen.end(), [&](const TBrowser& b) {
          return Product(b.Name) == Product(browser->Name);
        })) {
      continue;
    }
    const std::vector<std::string> folders = Folders(context, *browser);
    if (std::find(folders.begin(), folders.end(), folder) != folders.end())
      others.push_back(browser->Name);
  }
  return others;
}

// Whether a manifest of ours for any browser still starts the copy.
bool CopyStillUsed(const TContext& context, const std::string& copy) {
  for (const std::string& name : NativeBrowsers()) {
    const std::optional<TBrowser> browser = DescribeBrowser(name, context.Os, context.Environment);
    if (!browser) continue;
    for (const std::string& folder : SystemTargets(*browser, context.Options.Root)) {
      std::string error;
      const std::string file = context.Options.Root + folder + "/" + context.Options.Name + ".json";
      const std::optional<std::string> text = ReadRegularFile(file, error);
      if (text && CopiedHost(*text) == copy) return true;
    }
  }
  return false;
}

void Uninstall(const TContext& context, const std::vector<TBrowser>& chosen) {
  std::vector<std::string> done, copies;
  for (const TBrowser& browser : chosen) {
    for (const std::string& folder : Folders(context, browser)) {
      const std::string file = folder + "/" + context.Options.Name + ".json";
      if (std::find(done.begin(), done.end(), file) != done.end()) continue;
      done.push_back(file);
      if (const std::vector<std::string> others = AlsoReadBy(context, chosen, folder);
          !others.empty()) {
        Say(context, "leaving " + file + ": " + others[0] + " reads it too; add --browser " +
                         others[0] + " to remove it");
        context.LeftShared = true;
        continue;
      }
      Remove(context, file, false, copies);
    }
    if (context.Scope == "user" && !browser.FlatpakId.empty())
      Remove(context, WrapperFile(context, browser), false, copies);
  }
  std::sort(copies.begin(), copies.end());
  copies.erase(std::unique(copies.begin(), copies.end()), copies.end());
  for (const std::string& copy : copies) {
    // A dry run removed nothing, so the manifests still point at the copy.
    if (context.Options.DryRun || !CopyStillUsed(context, copy)) {
      std::vector<std::string> none;
      Remove(context, context.Options.Root + copy, true, none);
    }
  }
}

void Locate(const TContext& context, const std::vector<TBrowser>& chosen) {
  std::vector<std::string> scopes = {"user", "system"};
  if (!context.Options.Scope.empty()) scopes = {context.Options.Scope};
  for (const TBrowser& browser : chosen) {
    for (const std::string& scope : scopes) {
      std::string error;
      for (const TManifestPlace& place :
           ManifestPlaces(context.Options.Name, browser.Name, scope, context.Lookup, error)) {
        std::cout << browser.Name << "\t" << scope << "\t" << FamilyWord(place.Family) << "\t"
                  << place.Where << "\n";
      }
    }
  }
}

int Run(const TInstallOptions& options, TAction action) {
  TContext context{options, action, {options.Root, options.UserDataDir, options.Os}, {}, {},
                   {},      {}};
  context.Prefix = options.AsInstallHost ? "install-host: " : "nm-client: ";
  try {
    CheckValues(options);
    context.Os = LookupOs(context.Lookup);
    context.Environment = EnvironmentHere(context.Lookup);
    context.Scope = options.Scope.empty() ? "user" : options.Scope;
    CheckScope(context);
    const std::vector<TBrowser> chosen = ChooseBrowsers(context);
    if (action == TAction::Install) Install(context, chosen);
    if (action == TAction::Uninstall) Uninstall(context, chosen);
    if (action == TAction::Locate) Locate(context, chosen);
  } catch (const ERefused& refusal) {
    std::cout.flush();
    Say(context, refusal.what());
    return 2;
  }
  return context.LeftShared ? 1 : 0;
}

}  // namespace

int InstallHost(const TInstallOptions& options) {
  return Run(options, TAction::Install);
}

int UninstallHost(const TInstallOptions& options) {
  return Run(options, TAction::Uninstall);
}

int LocateHost(const TInstallOptions& options) {
  return Run(options, TAction::Locate);
}
