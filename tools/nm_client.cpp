// nm-client: starts a native messaging host the way a browser does, sends each JSON line of
// standard input as a frame, and prints each reply frame as a line. Anything on the host's
// standard output that is not a frame, and how the host ended, are reported on standard error
// in plain words. It can also find the host the way a browser would (--installed), and check
// one manifest and its host for scripts/install-host --check.
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "frame_length.h"
#include "host_manifest.h"
#include "json_reader.h"

namespace {

// Browsers refuse larger messages from a host, and send none larger to one.
constexpr std::uint32_t KMaxReply = 1024 * 1024;
constexpr std::size_t KMaxMessage = 64 * 1024 * 1024;

constexpr std::string_view KCheckMessage = "{\"text\": \"install-host check\"}";
constexpr std::string_view KCheckReply = "{\"echo\": \"install-host check\"}";

const char* const KUsage =
    "usage: nm-client [--timeout SECONDS] HOST [ARGS...]\n"
    "       nm-client [--timeout SECONDS] --installed NAME --browser B [--scope user|system]\n"
    "       nm-client [--timeout SECONDS] --check-manifest FILE --browser chromium|firefox\n"
    "                 [--scope user|system]\n"
    "Sends each line of standard input (one JSON value) to the host as a native messaging frame\n"
    "and prints each reply frame as a line. --installed finds the host's manifest the way browser\n"
    "B would (B as scripts/install-host names it) and starts the host with B's arguments.\n"
    "--timeout gives up on a host that has not answered or ended SECONDS after the last message.\n"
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
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

// What the host has written so far, shared between the thread that reads it and the one that
// sends messages and waits.
class TReplies {
 public:
  void Frame(const std::string& payload) {
    std::lock_guard lock(FMutex);
    if (FFrames++ == 0) FFirst = payload;
    Touch();
  }
  void Stray(const std::string& bytes) {
    std::lock_guard lock(FMutex);
    FStray = bytes;
    Touch();
  }
  void Activity() {
    std::lock_guard lock(FMutex);
    Touch();
  }
  void End() {
    std::lock_guard lock(FMutex);
    FEnded = true;
    FChanged.notify_all();
  }
  // Waits until wanted frames have come, the output has ended or shows stray bytes, or
  // milliseconds have passed without output (negative: no limit). Whether the frames came.
  bool WaitFor(int wanted, int milliseconds) {
    std::unique_lock lock(FMutex);
    for (;;) {
      if (FFrames >= wanted) return true;
      if (FEnded || !FStray.empty()) return false;
      if (milliseconds < 0) {
        FChanged.wait(lock);
      } else {
        const auto deadline = FLast + std::chrono::milliseconds(milliseconds);
        if (std::chrono::steady_clock::now() >= deadline) return false;
        FChanged.wait_until(lock, deadline);
      }
    }
  }
  void Restart() {
    std::lock_guard lock(FMutex);
    FLast = std::chrono::steady_clock::now();
  }
  int Frames() {
    std::lock_guard lock(FMutex);
    return FFrames;
  }
  std::string First() {
    std::lock_guard lock(FMutex);
    return FFirst;
  }
  std::string StrayBytes() {
    std::lock_guard lock(FMutex);
    return FStray;
  }
  bool Ended() {
    std::lock_guard lock(FMutex);
    return FEnded;
  }

 private:
  void Touch() {
    FLast = std::chrono::steady_clock::now();
    FChanged.notify_all();
  }
  std::mutex FMutex;
  std::condition_variable FChanged;
  int FFrames = 0;
  std::string FFirst;
  std::string FStray;
  bool FEnded = false;
  std::chrono::steady_clock::time_point FLast = std::chrono::steady_clock::now();
};

// Reads until count bytes are in or the stream ends; what was read.
std::string ReadUpTo(int handle, std::size_t count, TReplies& replies) {
  std::string out(count, '\0');
  std::size_t done = 0;
  while (done < count) {
    const std::size_t n = ReadSome(handle, out.data() + done, count - done);
    if (n == 0) break;
    done += n;
    replies.Activity();
  }
  out.resize(done);
  return out;
}

// Reads and drops count bytes; how many came.
std::size_t Skip(int handle, std::size_t count, TReplies& replies) {
  char buffer[65536];
  std::size_t done = 0;
  while (done < count) {
    const std::size_t n = ReadSome(handle, buffer, std::min(sizeof buffer, count - done));
    if (n == 0) break;
    done += n;
    replies.Activity();
  }
  return done;
}

std::string ReadRest(int handle, TReplies& replies) {
  std::string out;
  char buffer[65536];
  while (const std::size_t n = ReadSome(handle, buffer, sizeof buffer)) {
    out.append(buffer, n);
    replies.Activity();
  }
  return out;
}

// Reads the host's output until it ends: reply frames to out, anything else reported on
// reports (either may be null).
void ReadReplies(int handle, TReplies& replies, std::ostream* out, std::ostream* reports) {
  std::ostringstream discard;
  std::ostream& report = reports ? *reports : discard;
  for (;;) {
    const std::string length = ReadUpTo(handle, 4, replies);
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
      const std::string all = length + ReadRest(handle, replies);
      replies.Stray(all);
      report << "nm-client: the host wrote something that is not a frame: \"" << Shown(all)
             << "\"\n";
      break;
    }
    if (n > KMaxReply) {
      const std::size_t got = Skip(handle, n, replies);
      if (got < n) {
        report << "nm-client: the host's output ended " << n - got << " bytes short of a " << n
               << "-byte frame\n";
        break;
      }
      report << "nm-client: a browser refuses replies over 1 MiB: this one is " << n << " bytes\n";
      replies.Frame({});
      continue;
    }
    const std::string payload = ReadUpTo(handle, n, replies);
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
};

TResolvedHost ResolveManifest(const std::string& file, TBrowserFamily family, bool forEveryone) {
  TResolvedHost resolved;
  std::string error;
  const std::optional<std::string> text = ReadWholeFile(file, error);
  if (!text) {
    resolved.Problem = "cannot read the manifest: " + error;
    return resolved;
  }
  THostManifest manifest;
  resolved.Problem = ReadHostManifest(*text, manifest);
  if (resolved.Problem.empty())
    resolved.Problem = ManifestProblem(manifest, BaseName(file), family);
  if (resolved.Problem.empty()) {
    if (const std::string why = WhyNotRunnable(manifest.Path, forEveryone); !why.empty()) {
      resolved.Problem = "the host cannot be started: " + why;
    }
  }
  resolved.Program = manifest.Path;
  resolved.Arguments = BrowserArguments(manifest, file, family);
  return resolved;
}

// Starts the host as a browser does, sends it one message, expects its echo, closes its input
// and expects it to end: "ok" or the first problem.
std::string CheckHost(const TResolvedHost& host, int timeoutMs) {
  std::string error;
  const std::optional<TChild> child =
      StartChild(host.Program, host.Arguments, Directory(host.Program), error);
  if (!child) return "the host cannot be started: " + error;
  TReplies replies;
  std::thread reader(ReadReplies, child->Output, std::ref(replies), nullptr, nullptr);
  WriteAll(child->Input, Frame(KCheckMessage));
  replies.Restart();
  const bool answered = replies.WaitFor(1, timeoutMs);
  const bool endedFirst = !answered && replies.Ended();
  CloseHandle(child->Input);
  const TChildEnd end = WaitForChild(child->Pid, timeoutMs);
  if (!end.Ended) KillChild(child->Pid);
  // All the host wrote, for a report of stray output.
  reader.join();
  CloseHandle(child->Output);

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
              strsignal(end.Signal) + ")";
  } else if (end.ExitStatus != 0) {
    problem = "the host exited with status " + std::to_string(end.ExitStatus) +
              " at the end of its input";
  }
  return problem.empty() ? "ok" : problem;
}

// The manifest browser would use for host name, in scope if given, from scripts/install-host
// --locate: its path and family, or empty with why.
struct TLocated {
  std::string File;
  TBrowserFamily Family = TBrowserFamily::Chromium;
  std::string Problem;
};

TLocated Locate(const std::string& name, const std::string& browser, const std::string& scope) {
  const char* fromEnvironment = std::getenv("ECHO_INSTALL_HOST");
  const std::string script = fromEnvironment ? fromEnvironment : ECHO_INSTALL_HOST_SCRIPT;
  std::vector<std::string> arguments = {"--locate", "--name", name, "--browser", browser};
  if (!scope.empty()) arguments.push_back("--" + scope);
  std::string error;
  const std::optional<TChild> child = StartChild(script, arguments, ".", error);
  if (!child) return {{}, {}, "cannot run " + script + ": " + error};
  CloseHandle(child->Input);
  TReplies ignored;
  const std::string listing = ReadRest(child->Output, ignored);
  CloseHandle(child->Output);
  const TChildEnd end = WaitForChild(child->Pid, -1);
  if (end.ExitStatus != 0) return {{}, {}, "install-host could not locate " + browser};
  // Lines of browser, scope, family and file, separated by tabs, in the browser's order.
  std::istringstream lines(listing);
  std::string looked;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string ignoredField, family, file;
    std::getline(fields, ignoredField, '\t');
    std::getline(fields, ignoredField, '\t');
    std::getline(fields, family, '\t');
    std::getline(fields, file);
    if (!ResolvedPath(file).empty()) return {file, *FamilyNamed(family), {}};
    looked += "\n  " + file;
  }
  return {{}, {}, "no manifest for " + name + " where " + browser + " looks:" + looked};
}

// Sends each line of standard input to the host and prints its replies; its exit status, or
// 124 when it had to be given up on.
int Converse(const std::string& program, const std::vector<std::string>& arguments,
             const std::string& folder, int timeoutMs) {
  std::string error;
  const std::optional<TChild> child = StartChild(program, arguments, folder, error);
  if (!child) {
    std::cerr << "nm-client: the host could not be started: " << error << "\n";
    return 2;
  }
  TReplies replies;
  std::thread reader(ReadReplies, child->Output, std::ref(replies), &std::cout, &std::cerr);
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
  CloseHandle(child->Input);
  TChildEnd end = WaitForChild(child->Pid, timeoutMs);
  if (!end.Ended) {
    std::cerr << "nm-client: the host did not exit within " << Seconds(timeoutMs)
              << " after its input was closed; giving up on it\n";
    KillChild(child->Pid);
    gaveUp = true;
  }
  reader.join();
  CloseHandle(child->Output);
  if (gaveUp) return 124;
  if (end.Signal != 0) {
    std::cerr << "nm-client: the host was ended by signal " << end.Signal << " ("
              << strsignal(end.Signal) << ")\n";
    return 128 + end.Signal;
  }
  std::cerr << "nm-client: the host exited with status " << end.ExitStatus << "\n";
  return end.ExitStatus;
}

// Parses the command line; empty on a usage error, reported.
std::optional<TOptions> Parse(int argc, char** argv) {
  TOptions options;
  int i = 1;
  const auto value = [&](const char* option) -> std::optional<std::string> {
    if (i + 1 >= argc) {
      std::cerr << "nm-client: " << option << " needs a value\n" << KUsage;
      return std::nullopt;
    }
    return std::string(argv[++i]);
  };
  for (; i < argc; ++i) {
    const std::string argument = argv[i];
    std::optional<std::string> given;
    if (argument == "--help") {
      std::cerr << KUsage;
      return std::nullopt;
    } else if (argument == "--timeout") {
      if (!(given = value("--timeout"))) return std::nullopt;
      char* end = nullptr;
      const double seconds = std::strtod(given->c_str(), &end);
      if (end == given->c_str() || *end != '\0' || !(seconds > 0) || seconds > 86400) {
        std::cerr << "nm-client: --timeout needs a number of seconds, not " << *given << "\n";
        return std::nullopt;
      }
      options.TimeoutMs = int(seconds * 1000);
    } else if (argument == "--installed") {
      if (!(given = value("--installed"))) return std::nullopt;
      options.Installed = *given;
    } else if (argument == "--check-manifest") {
      if (!(given = value("--check-manifest"))) return std::nullopt;
      options.CheckManifest = *given;
    } else if (argument == "--browser") {
      if (!(given = value("--browser"))) return std::nullopt;
      options.Browser = *given;
    } else if (argument == "--scope") {
      if (!(given = value("--scope"))) return std::nullopt;
      if (*given != "user" && *given != "system") {
        std::cerr << "nm-client: --scope is user or system, not " << *given << "\n";
        return std::nullopt;
      }
      options.Scope = *given;
    } else if (argument.rfind("--", 0) == 0) {
      std::cerr << "nm-client: unknown option " << argument << "\n" << KUsage;
      return std::nullopt;
    } else {
      options.Command.assign(argv + i, argv + argc);
      break;
    }
  }
  const int modes = int(!options.Command.empty()) + int(!options.Installed.empty()) +
                    int(!options.CheckManifest.empty());
  if (modes != 1 || (options.Command.empty() && options.Browser.empty())) {
    std::cerr << KUsage;
    return std::nullopt;
  }
  if (!options.CheckManifest.empty() && !FamilyNamed(options.Browser)) {
    std::cerr << "nm-client: --check-manifest takes --browser chromium or firefox\n";
    return std::nullopt;
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<TOptions> options = Parse(argc, argv);
  if (!options) return 2;
  // A host that has ended must show up as a failed write, not end the client.
  IgnoreBrokenPipes();

  if (!options->CheckManifest.empty()) {
    const TBrowserFamily family = *FamilyNamed(options->Browser);
    const TResolvedHost host =
        ResolveManifest(options->CheckManifest, family, options->Scope == "system");
    const std::string verdict =
        host.Problem.empty() ? CheckHost(host, options->TimeoutMs < 0 ? 5000 : options->TimeoutMs)
                             : host.Problem;
    std::cout << verdict << "\n";
    return verdict == "ok" ? 0 : 1;
  }

  if (!options->Installed.empty()) {
    const TLocated located = Locate(options->Installed, options->Browser, options->Scope);
    if (!located.Problem.empty()) {
      std::cerr << "nm-client: " << located.Problem << "\n";
      return 2;
    }
    const TResolvedHost host = ResolveManifest(located.File, located.Family, false);
    if (!host.Problem.empty()) {
      std::cerr << "nm-client: " << located.File << ": " << host.Problem << "\n";
      return 2;
    }
    std::cerr << "nm-client: " << located.File << " starts " << host.Program << "\n";
    return Converse(host.Program, host.Arguments, Directory(host.Program), options->TimeoutMs);
  }

  const std::string program = ResolvedPath(options->Command[0]);
  const std::string why = program.empty() ? std::strerror(errno) : WhyNotRunnable(program, false);
  if (!why.empty()) {
    std::cerr << "nm-client: cannot run " << options->Command[0] << ": " << why << "\n";
    return 2;
  }
  // As a browser does: the host's folder as its working directory.
  return Converse(program,
                  std::vector<std::string>(options->Command.begin() + 1, options->Command.end()),
                  Directory(program), options->TimeoutMs);
}
