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
#include "frame_length.h"
#include "host_manifest.h"
#include "json_reader.h"

namespace {

// Browsers refuse larger messages from a host, and send none larger to one.
constexpr std::uint32_t KMaxReply = 1024 * 1024;
constexpr std::size_t KMaxMessage = std::size_t(64) << 20;

constexpr std::string_view KCheckMessage = "{\"text\": \"install-host check\"}";
constexpr std::string_view KCheckReply = "{\"echo\": \"install-host check\"}";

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
    "--check-manifest checks one manifest and its host, and prints \"ok\" or the problem.\n";

// Bytes for a one-line report: printable ASCII as it is, the rest as \xHH, CR LF as \r\n.
std::string Shown(const std::string& bytes, std::size_t limit = std::string::npos) {
  std::string out;
  for (const char byte : bytes.substr(0, limit)) {
    const auto c = static_cast<unsigned char>(byte);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += char(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  if (bytes.size() > limit) out += "...";
  return out;
}

// Why a line is not one JSON value, or empty if it is.
std::string JSONProblem(const std::string& text) {
  const TParseResult parsed = ParseJSON(text);
  if (parsed.Status == TParseStatus::Document) return {};
  if (parsed.Status == TParseStatus::Error) {
    return "malformed UTF-8 at byte " + std::to_string(parsed.ErrorPosition);
  }
  return "not one JSON value";
}

// A length field that is more likely the start of a line of text, such as an error message
// or a banner, than a length.
bool LooksLikeText(const std::string& field) {
  for (const char byte : field) {
    const auto c = static_cast<unsigned char>(byte);
    if (!(c >= 0x20 && c < 0x7F) && c != '\t' && c != '\r' && c != '\n') return false;
  }
  return true;
}

std::string Directory(const std::string& path) {
  return ParentFolder(path, ThisSystem());
}

class TLocked {
 public:
  explicit TLocked(TMonitor& monitor) : FMonitor(monitor) { FMonitor.Lock(); }
  ~TLocked() { FMonitor.Unlock(); }
  TLocked(const TLocked&) = delete;
  TLocked& operator=(const TLocked&) = delete;

 private:
  TMonitor& FMonitor;
};

// What the host has written so far, shared between the thread that reads it and the one that
// sends messages and waits.
class TReplies {
 public:
  void Frame(const std::string& payload) {
    TLocked lock(FMonitor);
    if (FFrames++ == 0) FFirst = payload;
    Touch();
  }
  void Stray(const std::string& bytes) {
    TLocked lock(FMonitor);
    FStray = bytes;
    Touch();
  }
  void Activity() {
    TLocked lock(FMonitor);
    Touch();
  }
  void End() {
    TLocked lock(FMonitor);
    FEnded = true;
    FMonitor.NotifyAll();
  }
  // Waits until wanted frames have come, the output has ended or shows stray bytes, or
  // milliseconds have passed without output (negative: no limit). Whether the frames came.
  bool WaitFor(int wanted, int milliseconds) {
    TLocked lock(FMonitor);
    for (;;) {
      if (FFrames >= wanted) return true;
      if (FEnded || !FStray.empty()) return false;
      if (milliseconds < 0) {
        FMonitor.Wait(std::nullopt);
      } else {
        const auto deadline = FLast + std::chrono::milliseconds(milliseconds);
        if (std::chrono::steady_clock::now() >= deadline) return false;
        FMonitor.Wait(deadline);
      }
    }
  }
  void Restart() {
    TLocked lock(FMonitor);
    FLast = std::chrono::steady_clock::now();
  }
  int Frames() {
    TLocked lock(FMonitor);
    return FFrames;
  }
  std::string First() {
    TLocked lock(FMonitor);
    return FFirst;
  }
  std::string StrayBytes() {
    TLocked lock(FMonitor);
    return FStray;
  }
  bool Ended() {
    TLocked lock(FMonitor);
    return FEnded;
  }

 private:
  void Touch() {
    FLast = std::chrono::steady_clock::now();
    FMonitor.NotifyAll();
  }
  TMonitor FMonitor;
  int FFrames = 0;
  std::string FFirst;
  std::string FStray;
  bool FEnded = false;
  std::chrono::steady_clock::time_point FLast = std::chrono::steady_clock::now();
};

// Reads until count bytes are in or the stream ends; what was read.
std::string ReadUpTo(std::intptr_t pipe, std::size_t count, TReplies& replies) {
  std::string out(count, '\0');
  std::size_t done = 0;
  while (done < count) {
    const std::size_t n = ReadSome(pipe, out.data() + done, count - done);
    if (n == 0) break;
    done += n;
    replies.Activity();
  }
  out.resize(done);
  return out;
}

// Reads and drops count bytes; how many came.
std::size_t Skip(std::intptr_t pipe, std::size_t count, TReplies& replies) {
  char buffer[65536];
  std::size_t done = 0;
  while (done < count) {
    const std::size_t n = ReadSome(pipe, buffer, std::min(sizeof buffer, count - done));
    if (n == 0) break;
    done += n;
    replies.Activity();
  }
  return done;
}

std::string ReadRest(std::intptr_t pipe, TReplies& replies) {
  std::string out;
  char buffer[65536];
  while (const std::size_t n = ReadSome(pipe, buffer, sizeof buffer)) {
    out.append(buffer, n);
    replies.Activity();
  }
  return out;
}

// Reads the host's output until it ends: reply frames to out, anything else reported on
// reports (either may be null).
void ReadReplies(std::intptr_t pipe, TReplies& replies, std::ostream* out, std::ostream* reports) {
  std::ostringstream discard;
  std::ostream& report = reports ? *reports : discard;
  for (;;) {
    const std::string length = ReadUpTo(pipe, 4, replies);
    if (length.empty()) break;
    if (length.size() < 4) {
      replies.Stray(length);
      report << "nm-client: the host's output ended inside a length field: \"" << Shown(length)
             << "\"\n";
      break;
    }
    const std::uint32_t n =
        DecodeFrameLength(reinterpret_cast<const unsigned char*>(length.data()));
    if (n == 0 || (n > KMaxReply && LooksLikeText(length))) {
      replies.Stray(length);
      const std::string all = length + ReadRest(pipe, replies);
      replies.Stray(all);
      report << "nm-client: the host wrote something that is not a frame: \"" << Shown(all)
             << "\"\n";
      break;
    }
    if (n > KMaxReply) {
      const std::size_t got = Skip(pipe, n, replies);
      if (got < n) {
        report << "nm-client: the host's output ended " << n - got << " bytes short of a " << n
               << "-byte frame\n";
        break;
      }
      report << "nm-client: a browser refuses replies over 1 MiB: this one is " << n << " bytes\n";
      replies.Frame({});
      continue;
    }
    const std::string payload = ReadUpTo(pipe, n, replies);
    if (payload.size() < n) {
      replies.Stray(length + payload);
      report << "nm-client: the host's output ended " << n - payload.size() << " bytes short of a "
             << n << "-byte frame: \"" << Shown(payload) << "\"\n";
      break;
    }
    if (const std::string problem = JSONProblem(payload); !problem.empty()) {
      report << "nm-client: the host sent a frame that is not JSON (" << problem << "): \""
             << Shown(payload) << "\"\n";
      replies.Frame(payload);
      continue;
    }
    if (out) *out << payload << std::endl;
    replies.Frame(payload);
  }
  replies.End();
}

std::string Frame(std::string_view payload) {
  const std::array<char, 4> length = EncodeFrameLength(std::uint32_t(payload.size()));
  return std::string(length.data(), length.size()) + std::string(payload);
}

std::string Seconds(int milliseconds) {
  std::ostringstream out;
  out << milliseconds / 1000.0 << " s";
  return out.str();
}

struct TOptions {
  int TimeoutMs = -1;
  std::vector<std::string> Command;  // HOST [ARGS...]
  std::string Installed;
  std::string Check;
  std::string CheckManifest;
  std::string Browser;
  std::string Scope;
};

std::optional<TBrowserFamily> FamilyNamed(const std::string& name) {
  if (name == "chromium") return TBrowserFamily::Chromium;
  if (name == "firefox") return TBrowserFamily::Firefox;
  return std::nullopt;
}

// The manifest and the host as a browser of family would take them from file, or the problem.
struct TResolvedHost {
  std::string Problem;
  std::string Program;
  std::vector<std::string> Arguments;
  TBrowserFamily Family = TBrowserFamily::Chromium;
};

// name: the host asked for, where the file's own name does not say it (Windows), or empty.
TResolvedHost ResolveManifest(const std::string& file, TBrowserFamily family, bool forEveryone,
                              const std::string& name) {
  TResolvedHost resolved;
  resolved.Family = family;
  std::string error;
  const std::optional<std::string> text = ReadWholeFile(file, error);
  if (!text) {
    resolved.Problem = "cannot read the manifest: " + error;
    return resolved;
  }
  THostManifest manifest;
  resolved.Problem = ReadHostManifest(*text, manifest);
  if (resolved.Problem.empty())
    resolved.Problem = ManifestProblem(manifest, file, name, family, ThisSystem());
  resolved.Program = HostProgram(manifest, file, ThisSystem());
  if (resolved.Problem.empty()) {
    if (const std::string why = WhyNotRunnable(resolved.Program, forEveryone); !why.empty()) {
      resolved.Problem = "the host cannot be started: " + why;
    }
  }
  resolved.Arguments = BrowserArguments(manifest, file, family, ThisSystem());
  return resolved;
}

// The manifest that place names and its host, as ResolveManifest finds them. (On Windows a
// browser reads the manifest only from a full path.)
TResolvedHost ResolvePlace(const TManifestPlace& place, bool forEveryone, const std::string& name) {
  if (IsAbsolutePath(place.File, ThisSystem())) {
    return ResolveManifest(place.File, place.Family, forEveryone, name);
  }
  TResolvedHost resolved;
  resolved.Problem = place.Where + " names " + place.File +
                     ", which is not an absolute path: browsers need the manifest's full path";
  return resolved;
}

// Starts the host as a browser does, sends it one message, expects its echo, closes its input
// and expects it to end: "ok" or the first problem.
std::string CheckHost(const TResolvedHost& host, int timeoutMs) {
  std::string error;
  const std::optional<TChild> child =
      StartChild(host.Program, host.Arguments, Directory(host.Program), host.Family, error);
  if (!child) return "the host cannot be started: " + error;
  TReplies replies;
  TThread reader([&] { ReadReplies(child->Output, replies, nullptr, nullptr); });
  WriteAll(child->Input, Frame(KCheckMessage));
  replies.Restart();
  const bool answered = replies.WaitFor(1, timeoutMs);
  const bool endedFirst = !answered && replies.Ended();
  ClosePipe(child->Input);
  const TChildEnd end = WaitForChild(*child, timeoutMs);
  if (!end.Ended) KillChild(*child);
  // All the host wrote, for a report of stray output.
  reader.Join();
  ClosePipe(child->Output);

  std::string problem;
  const std::string stray = replies.StrayBytes();
  if (!stray.empty()) {
    problem = "the host wrote \"" + Shown(stray, 40) +
              "\" where a frame belongs: a browser reads that as a length and gives up; write "
              "nothing but frames to standard output";
  } else if (endedFirst) {
    problem = "the host ended without answering";
  } else if (!answered) {
    problem = "the host did not answer within " + Seconds(timeoutMs);
  } else if (replies.First() != KCheckReply) {
    problem =
        "the host answered \"" + Shown(replies.First(), 60) + "\", not " + std::string(KCheckReply);
  } else if (!end.Ended) {
    problem = "the host did not exit within " + Seconds(timeoutMs) +
              " after its input closed, as browsers end it";
  } else if (end.Signal != 0) {
    problem = "the host was ended by signal " + std::to_string(end.Signal) + " (" +
              SignalName(end.Signal) + ")";
  } else if (end.ExitStatus != 0) {
    problem = "the host exited with status " + std::to_string(end.ExitStatus) +
              " at the end of its input";
  }
  return problem.empty() ? "ok" : problem;
}

// The manifest browser would use for host name, in scope if given: the place it is named at,
// or empty with why.
struct TLocated {
  TManifestPlace Place;
  std::string Problem;
};

TLocated Locate(const std::string& name, const std::string& browser, const std::string& scope) {
  std::string error;
  const std::vector<TManifestPlace> places = ManifestPlaces(name, browser, scope, error);
  if (!error.empty()) return {{}, error};
  std::string looked;
  for (const TManifestPlace& place : places) {
    if (!place.File.empty()) return {place, {}};
    looked += "\n  " + place.Where;
  }
  return {{}, "no manifest for " + name + " where " + browser + " looks:" + looked};
}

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

TScopeVerdict CheckScope(const std::vector<TManifestPlace>& places, const std::string& scope,
                         const std::string& name, std::string& winner, int timeoutMs) {
  if (places.empty()) return {"no " + scope + " place is documented for this browser"};
  const auto place = std::find_if(places.begin(), places.end(),
                                  [](const TManifestPlace& p) { return !p.File.empty(); });
  if (place == places.end()) {
    return {"no manifest: " + Listed(places) +
            (places.size() == 1 ? " does not exist" : " do not exist")};
  }
  if (!winner.empty()) return {"not used: " + winner + " wins over " + place->File, true};
  winner = place->File;
  const TResolvedHost host = ResolvePlace(*place, scope == "system", name);
  const std::string verdict = host.Problem.empty() ? CheckHost(host, timeoutMs) : host.Problem;
  return {verdict + " (" + place->File + ")", true, verdict != "ok"};
}

// For each browser and scope, one line: "ok", or the problem in plain words (and the manifest
// it is about), as scripts/install-host --check writes them. 0 if every manifest found is ok, 1
// if one is not or none is found, 2 for a browser it cannot say.
int CheckInstalled(const std::string& name, const std::string& browser, const std::string& scope,
                   int timeoutMs) {
  const std::vector<std::string> browsers =
      browser.empty() ? CheckedBrowsers() : std::vector<std::string>{browser};
  std::vector<std::string> scopes = {"user", "system"};
  if (!scope.empty()) scopes = {scope};
  bool found = false, problems = false;
  for (const std::string& b : browsers) {
    std::string winner;
    for (const std::string& s : scopes) {
      std::string error;
      const std::vector<TManifestPlace> places = ManifestPlaces(name, b, s, error);
      if (!error.empty()) {
        std::cerr << "nm-client: " << error << "\n";
        return 2;
      }
      const TScopeVerdict verdict = CheckScope(places, s, name, winner, timeoutMs);
      std::cout << b << " " << s << ": " << verdict.Line << std::endl;
      found = found || verdict.Found;
      problems = problems || verdict.Problem;
    }
  }
  return found && !problems ? 0 : 1;
}

// Sends each line of standard input to the host and prints its replies; its exit status, or
// 124 when it had to be given up on.
int Converse(const std::string& program, const std::vector<std::string>& arguments,
             const std::string& folder, std::optional<TBrowserFamily> family, int timeoutMs) {
  std::string error;
  const std::optional<TChild> child = StartChild(program, arguments, folder, family, error);
  if (!child) {
    std::cerr << "nm-client: the host could not be started: " << error << "\n";
    return 2;
  }
  TReplies replies;
  TThread reader([&] { ReadReplies(child->Output, replies, &std::cout, &std::cerr); });
  bool hostGone = false;
  int sent = 0;
  for (std::string line; std::getline(std::cin, line);) {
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
    if (!hostGone && !WriteAll(child->Input, Frame(line))) {
      hostGone = true;
      std::cerr << "nm-client: the host no longer reads its input\n";
    }
    ++sent;
  }
  bool gaveUp = false;
  if (timeoutMs >= 0) {
    // As a port stays open while its extension waits: until every message has its reply, or
    // the host has been silent too long.
    replies.Restart();
    if (!replies.WaitFor(sent, timeoutMs) && !replies.Ended() && replies.StrayBytes().empty()) {
      std::cerr << "nm-client: no reply within " << Seconds(timeoutMs) << " to "
                << sent - replies.Frames() << " of " << sent
                << " messages; closing the host's input\n";
    }
  }
  ClosePipe(child->Input);
  TChildEnd end = WaitForChild(*child, timeoutMs);
  if (!end.Ended) {
    std::cerr << "nm-client: the host did not exit within " << Seconds(timeoutMs)
              << " after its input was closed; giving up on it\n";
    KillChild(*child);
    gaveUp = true;
  }
  reader.Join();
  ClosePipe(child->Output);
  if (gaveUp) return 124;
  if (end.Signal != 0) {
    std::cerr << "nm-client: the host was ended by signal " << end.Signal << " ("
              << SignalName(end.Signal) << ")\n";
    return 128 + end.Signal;
  }
  std::cerr << "nm-client: the host exited with status " << end.ExitStatus << "\n";
  return end.ExitStatus;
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

}  // namespace

int RunNmClient(const std::vector<std::string>& arguments) {
  const std::optional<TOptions> options = Parse(arguments);
  if (!options) return 2;

  if (!options->CheckManifest.empty()) {
    const TBrowserFamily family = *FamilyNamed(options->Browser);
    const TResolvedHost host =
        ResolveManifest(options->CheckManifest, family, options->Scope == "system", {});
    const std::string verdict =
        host.Problem.empty() ? CheckHost(host, options->TimeoutMs < 0 ? 5000 : options->TimeoutMs)
                             : host.Problem;
    std::cout << verdict << "\n";
    return verdict == "ok" ? 0 : 1;
  }

  if (!options->Check.empty()) {
    return CheckInstalled(options->Check, options->Browser, options->Scope,
                          options->TimeoutMs < 0 ? 5000 : options->TimeoutMs);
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
    std::cerr << "nm-client: " << file << " starts " << host.Program << "\n";
    return Converse(host.Program, host.Arguments, Directory(host.Program), host.Family,
                    options->TimeoutMs);
  }

  std::string error;
  const std::string program = ResolvedPath(options->Command[0], error);
  const std::string why = program.empty() ? error : WhyNotRunnable(program, false);
  if (!why.empty()) {
    std::cerr << "nm-client: cannot run " << options->Command[0] << ": " << why << "\n";
    return 2;
  }
  // As a browser does: the host's folder as its working directory.
  return Converse(program,
                  std::vector<std::string>(options->Command.begin() + 1, options->Command.end()),
                  Directory(program), std::nullopt, options->TimeoutMs);
}
