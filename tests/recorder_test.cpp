#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frame_length.h"
#include "hex.h"
#include "host_process.h"
#include "json_reader.h"
#include "script_host.h"
#include "temporary_home.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Each part in text, in this order.
::testing::AssertionResult InOrder(const std::string& text, const std::vector<std::string>& parts) {
  std::size_t at = 0;
  for (const std::string& part : parts) {
    const std::size_t found = text.find(part, at);
    if (found == std::string::npos) {
      return ::testing::AssertionFailure() << "no " << part << " after byte " << at << " of\n"
                                           << text;
    }
    at = found + part.size();
  }
  return ::testing::AssertionSuccess();
}

// Every line of the log is one JSON object, as jq reads it.
void ExpectJSONLines(const std::string& log) {
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_EQ(ParseJSON(line).Status, TParseStatus::Document) << line;
    EXPECT_EQ(line.front(), '{') << line;
  }
}

const std::string KHello = Frame(R"({"text": "hello"})");
const std::string KWorld = Frame(R"({"text": "world"})");
// JSON with line breaks, which the log's lines show as spaces.
const std::string KBreaks =
    Frame("[\r\n1]") + Frame("{\"text\":\r\n  \"hello\"}") + Frame("{\"text\": \"hello\"}\r\n");
const std::string KLarge =
    std::string("\x02\x00\x18\x00", 4) + '"' + std::string(0x180000, 'a') + '"';

// Pieces of bytes, one a byte.
std::vector<std::string> Bytes(const std::string& bytes) {
  std::vector<std::string> pieces;
  for (const char byte : bytes) pieces.emplace_back(1, byte);
  return pieces;
}

struct TRelayCase {
  const char* Name;
  std::string Script;  // the host
  std::vector<std::string> Input;
  bool InputStaysOpen;  // the host ends first: the browser never closes its input
  std::string Output;   // what the browser gets, exactly
  std::vector<std::string> Log;
  int Status;
  std::string Errors;  // on the browser's standard error
};

std::vector<TRelayCase> RelayCases() {
  return {
      {"WholeFrames",
       "exec cat",
       {KHello + KWorld},
       false,
       KHello + KWorld,
       {R"("from":"browser","len":17,"json":{"text": "hello"}})",
        R"("from":"browser","len":17,"json":{"text": "world"}})",
        R"("from":"host","len":17,"json":{"text": "hello"}})",
        R"("from":"host","len":17,"json":{"text": "world"}})",
        R"("what":"the host exited with status 0; the browser closed first","exit":0,"first":"browser"})"},
       0,
       ""},
      // Breaks in a short payload, in a middle word and only in the last bytes.
      {"LineBreaksInJSON",
       "exec cat",
       {KBreaks},
       false,
       KBreaks,
       {R"("from":"browser","len":5,"json":[  1]})",
        R"("from":"browser","len":20,"json":{"text":    "hello"}})",
        R"("from":"browser","len":19,"json":{"text": "hello"}  })"},
       0,
       ""},
      // JSON as the host reads it, but not in strict UTF-8: a line holding it as it is would be
      // no JSON to jq or --read-log.
      {"JSONThatIsNotStrictUTF8",
       "exec cat",
       {Frame("\xEF\xBB\xBF{}") + Frame("\"\xED\xA0\x80\"")},
       false,
       Frame("\xEF\xBB\xBF{}") + Frame("\"\xED\xA0\x80\""),
       {R"x("from":"browser","len":5,"problem":"JSON after a UTF-8 byte-order mark (kept in hex)","hex":"efbbbf7b7d")x",
        R"x("problem":"JSON whose UTF-8 is not all in its shortest form: an overlong form, a surrogate or a value past U+10FFFF at byte 1 (kept in hex)","hex":"22eda08022")x"},
       0,
       ""},
      {"OneBytePerWrite",
       "exec cat",
       Bytes(KHello),
       false,
       KHello,
       {R"("from":"browser","len":17,"json":{"text": "hello"}})",
        R"("from":"host","len":17,"json":{"text": "hello"}})", R"("exit":0)"},
       0,
       ""},
      {"ALogLineFirst",
       "printf 'starting up\\n'; echo 'up' >&2; exec cat",
       {KHello},
       false,
       "starting up\n" + KHello,
       {R"("problem":"the host wrote text: 'starting up'","hex":"7374617274696e672075700a")",
        R"("from":"host","len":17,"json":{"text": "hello"}})"},
       0,
       "up\n"},
      {"TextModeOutput",
       "cat >/dev/null; printf '\\r\\n\\000\\000\\000{\"echo\":1}'",
       {KHello},
       false,
       std::string("\r\n\0\0\0{\"echo\":1}", 15),
       {R"("from":"host","problem":"standard output is in text mode: a 0D before every 0A)",
        R"("hex":"0d0a0000007b226563686f223a317d")"},
       0,
       ""},
      {"AReplyOver1MiB",
       "cat >/dev/null; printf '\\002\\000\\030\\000\"'; head -c 1572864 /dev/zero | tr '\\000' a; "
       "printf '\"'",
       {KHello},
       false,
       KLarge,
       {R"("problem":"a browser refuses replies over 1 MiB: this one is 1572866 bytes","hex":"02001800")",
        R"("exit":0)"},
       0,
       ""},
      {"TheHostExitingFirst",
       "head -c 21 >/dev/null; echo bye >&2; exit 3",
       {KHello},
       true,
       "",
       {R"("from":"browser","len":17)", R"("stderr":"bye")",
        R"("what":"the host exited with status 3; the host closed first","exit":3,"first":"host"})"},
       3,
       "bye\n"},
      {"TheHostEndedBySignal",
       "kill -TERM $$",
       {KHello},
       true,
       "",
       {R"("signal":15,"first":"host")"},
       128 + 15,
       ""},
      {"TheBrowserClosingFirst",
       "while read -r line; do :; done; exit 0",
       {KHello},
       false,
       "",
       {R"("what":"the browser closed the host's input")", R"("first":"browser")"},
       0,
       ""},
  };
}

void PrintTo(const TRelayCase& c, std::ostream* out) {
  *out << c.Name;
}

class Recorder : public ::testing::TestWithParam<TRelayCase> {};

TEST_P(Recorder, PassesEveryByteAndLogsEachFrame) {
  const TRelayCase& c = GetParam();
  const TScriptHost host(c.Script);
  const std::string log = host.Folder() + "/session.log";
  THostOptions options;
  options.Command = {
      NM_CLIENT, "--record", "--log", log, "--", host.Path(), "chrome-extension://x/"};
  THostResult result;
  if (c.InputStaysOpen) {
    THostProcess process(options);
    for (const std::string& piece : c.Input) process.Write(piece);
    result = process.Collect(KHostTimeout);
  } else {
    options.PieceDelay = std::chrono::milliseconds(c.Input.size() > 1 ? 1 : 0);
    result = RunHost(c.Input, options);
  }
  EXPECT_EQ(ShowBytes(result.Stdout.substr(0, 64)), ShowBytes(c.Output.substr(0, 64)));
  EXPECT_EQ(result.Stdout.size(), c.Output.size());
  EXPECT_TRUE(result.Stdout == c.Output);
  EXPECT_EQ(result.ExitStatus, c.Status);
  EXPECT_EQ(result.Stderr, c.Errors);
  const std::string text = ReadAll(log);
  ExpectJSONLines(text);
  EXPECT_TRUE(InOrder(text, {R"("event":"start")", R"("args":["chrome-extension://x/"])"}));
  EXPECT_TRUE(InOrder(text, c.Log));
}

INSTANTIATE_TEST_SUITE_P(Relay, Recorder, ::testing::ValuesIn(RelayCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

// A log that cannot be had (a FIFO nobody reads, a link, a folder that is not there) costs the
// record, not the session: the host is started and answers as it would without the recorder.
TEST(RecorderStart, ALogThatCannotBeOpenedLeavesTheSessionUnrecorded) {
  const TScriptHost host("exec " + std::string(ECHO_HOST_DEFAULT));
  const std::string fifo = host.Folder() + "/fifo", link = host.Folder() + "/link";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(symlink((host.Folder() + "/elsewhere").c_str(), link.c_str()), 0);
  for (const std::string& log : {fifo, link, host.Folder() + "/none/session.log"}) {
    SCOPED_TRACE(log);
    THostOptions options;
    options.Command = {NM_CLIENT, "--record", "--log", log, "--", host.Path()};
    const THostResult result = RunHost(Frame(R"({"text":"x"})"), options);
    EXPECT_EQ(result.Stdout, Frame(R"({"echo": "x"})"));
    EXPECT_EQ(result.Stderr.rfind("nm-client: not recording this session: " + log, 0), 0u)
        << result.Stderr;
    EXPECT_EQ(result.ExitStatus, 0);
  }
}

// As a browser starts a host: by the path as written, links and all, in that path's folder; and
// what the host starts and leaves running is its own, left running as without the recorder.
TEST(RecorderStart, TheHostAsABrowserStartsItAndWhatItLeavesRunningAlone) {
  const TScriptHost host(
      "echo \"$0 $(pwd)\" >&2; sleep 30 </dev/null >/dev/null 2>&1 & echo $! > \"$(dirname "
      "\"$(readlink -f \"$0\")\")/helper\"");
  const std::string folder = host.Folder() + "/through";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(symlink(host.Path().c_str(), (folder + "/link").c_str()), 0);
  THostOptions options;
  options.Command = {NM_CLIENT, "--record",      "--log", host.Folder() + "/session.log",
                     "--",      folder + "/link"};
  const THostResult result = RunHost(std::string(), options);
  EXPECT_EQ(result.Stderr, folder + "/link " + folder + "\n");
  EXPECT_EQ(result.ExitStatus, 0);
  const pid_t helper = pid_t(std::stoi(ReadAll(host.Folder() + "/helper")));
  EXPECT_EQ(kill(helper, 0), 0) << "what the host left running was ended";
  kill(helper, SIGKILL);
}

// A browser that closes the host's input but no longer reads its output: the recorder ends all
// the same, its end in the log, instead of waiting for ever in a write. (The host writes more
// than the pipes hold, then exits.)
TEST(RecorderEnd, ABrowserThatNoLongerReadsDoesNotHoldIt) {
  const TScriptHost host("head -c 100000 /dev/zero | tr '\\000' a");
  const std::string log = host.Folder() + "/session.log";
  THostOptions options;
  options.Command = {NM_CLIENT, "--record", "--log", log, "--", host.Path()};
  THostProcess recorder(options);
  recorder.CloseInput();
  // (A bound only for a recorder that hangs.)
  const auto until = std::chrono::steady_clock::now() + KHostTimeout;
  while (ReadAll(log).find(R"("event":"end")") == std::string::npos &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(InOrder(ReadAll(log), {R"("what":"the browser closed the host's input")",
                                     R"("exit":0,"first":"browser")"}));
  const THostResult result = recorder.Collect(KHostTimeout);
  EXPECT_EQ(result.ExitStatus, 0);
  EXPECT_LT(result.Stdout.size(), std::size_t(100000));
}

// A busy stream, many frames to a read and more than the relay's buffers hold at once: every
// frame logged once, each side's in the order it came, each message before its echo.
TEST(RecorderLog, KeepsEveryFrameOfABusyStreamInItsOrder) {
  const TScriptHost host("exec cat");
  const std::string log = host.Folder() + "/session.log";
  constexpr int KMessages = 20000;
  std::string input;
  for (int i = 0; i < KMessages; ++i) input += Frame(R"({"m":)" + std::to_string(i) + "}");
  THostOptions options;
  options.Command = {NM_CLIENT, "--record", "--log", log, "--", host.Path()};
  const THostResult result = RunHost(input, options);
  EXPECT_TRUE(result.Stdout == input);
  const std::string text = ReadAll(log);
  std::size_t after[2] = {0, 0};  // where the last browser and host lines were
  for (int i = 0; i < KMessages; ++i) {
    const std::string json = R"("json":{"m":)" + std::to_string(i) + "}}\n";
    const std::size_t browser = text.find(R"("from":"browser","len":)", after[0]);
    const std::size_t host = text.find(R"("from":"host","len":)", after[1]);
    ASSERT_NE(browser, std::string::npos) << i;
    ASSERT_NE(host, std::string::npos) << i;
    ASSERT_EQ(text.compare(text.find('\n', browser) + 1 - json.size(), json.size(), json), 0)
        << "browser line of message " << i;
    ASSERT_EQ(text.compare(text.find('\n', host) + 1 - json.size(), json.size(), json), 0)
        << "host line of message " << i;
    ASSERT_LT(browser, host) << "message " << i << " after its echo";
    after[0] = browser + 1;
    after[1] = host + 1;
  }
  EXPECT_EQ(text.find(R"("from":"browser","len":)", after[0]), std::string::npos);
  EXPECT_EQ(text.find(R"("from":"host","len":)", after[1]), std::string::npos);
}

// A busy stream whose frames are judged on one thread and written up on another: frames that
// span the relay's reads and frames that are not JSON keep their lines, whole and in order.
TEST(RecorderLog, KeepsLargeAndBrokenFramesOfABusyStreamInTheirPlaces) {
  const TScriptHost host("exec cat");
  const std::string log = host.Folder() + "/session.log";
  std::vector<std::string> payloads;
  for (int i = 0; i < 6000; ++i) {
    if (i % 1000 == 500) {
      payloads.push_back('"' + std::string(100000, char('a' + i / 1000)) + '"');
    } else if (i % 777 == 3) {
      payloads.push_back(R"({"m":)" + std::to_string(i));  // cut short
    } else {
      payloads.push_back(R"({"m":)" + std::to_string(i) + "}");
    }
  }
  std::string input;
  for (const std::string& payload : payloads) input += Frame(payload);
  THostOptions options;
  options.Command = {NM_CLIENT, "--record", "--log", log, "--", host.Path()};
  const THostResult result = RunHost(input, options);
  EXPECT_TRUE(result.Stdout == input);
  std::istringstream lines(ReadAll(log));
  std::map<std::string, std::size_t> next;  // each side's next payload
  for (std::string line; std::getline(lines, line);) {
    for (const char* side : {"browser", "host"}) {
      if (line.find(std::string(R"("from":")") + side + R"(","len":)") == std::string::npos)
        continue;
      const std::size_t i = next[side]++;
      ASSERT_LT(i, payloads.size()) << side;
      const std::string& payload = payloads[i];
      if (IsJSONDocument(payload)) {
        const std::string tail = R"("json":)" + payload + "}";
        ASSERT_TRUE(line.size() >= tail.size() &&
                    line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
            << side << " frame " << i;
      } else {
        ASSERT_NE(line.find(R"("problem":"not JSON)"), std::string::npos) << side << " frame " << i;
        std::string hex;
        for (const char c : payload) {
          hex += "0123456789abcdef"[static_cast<unsigned char>(c) >> 4];
          hex += "0123456789abcdef"[static_cast<unsigned char>(c) & 15];
        }
        ASSERT_NE(line.find(R"("hex":")" + hex + '"'), std::string::npos) << side << " frame " << i;
      }
    }
  }
  EXPECT_EQ(next["browser"], payloads.size());
  EXPECT_EQ(next["host"], payloads.size());
}

// A host that does not read its input while a message to it waits to be passed on: the host's
// own frames are in the log as they come, not held behind that message.
TEST(RecorderLog, AHostThatDoesNotReadHoldsBackNoLines) {
  const TScriptHost host(
      "for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do "
      "printf '\\002\\000\\000\\000{}'; sleep 0.1; done");
  const std::string log = host.Folder() + "/session.log";
  THostOptions options;
  options.Command = {NM_CLIENT, "--record", "--log", log, "--", host.Path()};
  THostProcess recorder(options);
  // More than the pipe to the host and one read hold.
  recorder.Write(Frame('"' + std::string(130000, 'a') + '"'));
  const std::string line = R"("from":"host","len":2,"json":{}})";
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (ReadAll(log).find(line) == std::string::npos && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_NE(ReadAll(log).find(line), std::string::npos) << ReadAll(log);
  const THostResult result = recorder.Collect(KHostTimeout);
  EXPECT_EQ(result.ExitStatus, 0);
}

// A browser's ends of the pipes to what it started, closed as Chromium closes them when a port
// closes: both at once, whatever is still on its way.
class TBrowserEnd {
 public:
  explicit TBrowserEnd(const std::vector<std::string>& command) {
    int input[2], output[2];
    EXPECT_EQ(pipe2(input, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(output, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // As a browser starts it: SIGPIPE as the default, whatever the tests' own is.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &pipeSignal);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> argv;
    argv.reserve(command.size() + 1);
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&FPid, argv[0], &actions, &attributes, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(input[0]);
    close(output[1]);
    FInput = input[1];
    FOutput = output[0];
  }
  ~TBrowserEnd() {
    CloseBoth();
    if (FPid > 0) Wait();
  }
  TBrowserEnd(const TBrowserEnd&) = delete;
  TBrowserEnd& operator=(const TBrowserEnd&) = delete;

  void Write(const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t n = write(FInput, bytes.data() + done, bytes.size() - done);
      if (n <= 0) return;
      done += std::size_t(n);
    }
  }
  // Exactly count bytes, fewer if the output ends first.
  std::string Read(std::size_t count) {
    std::string bytes(count, '\0');
    std::size_t done = 0;
    for (ssize_t n; done < count && (n = read(FOutput, &bytes[done], count - done)) > 0;)
      done += std::size_t(n);
    return bytes.substr(0, done);
  }
  void CloseBoth() {
    for (int* fd : {&FInput, &FOutput}) {
      if (*fd >= 0) close(*fd);
      *fd = -1;
    }
  }
  // The exit status, or 128 + the signal that ended it. (Killed, as a hang, after KHostTimeout.)
  int Wait() {
    const auto until = std::chrono::steady_clock::now() + KHostTimeout;
    int status = 0;
    while (waitpid(FPid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > until) kill(FPid, SIGKILL);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    FPid = -1;
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
  }

 private:
  pid_t FPid = -1;
  int FInput = -1;
  int FOutput = -1;
};

struct TGoneCase {
  const char* Name;
  std::string Host;  // a script, or empty: echo-host
  std::string Message;
  int Status;  // how the host ends with no recorder between: exit status, or 128 + the signal
};

void PrintTo(const TGoneCase& c, std::ostream* out) {
  *out << c.Name;
}

// The browser reads a reply's length, then closes both pipes while the host still writes.
int EndAfterOneLength(const std::vector<std::string>& command, const std::string& message) {
  TBrowserEnd browser(command);
  browser.Write(message);
  EXPECT_EQ(browser.Read(4).size(), 4u);
  browser.CloseBoth();
  return browser.Wait();
}

class RecorderGone : public ::testing::TestWithParam<TGoneCase> {};

// A browser that goes away: the host under the recorder ends as it ends with none between, by
// itself (not killed by the recorder after a while), and the log says the browser went first.
TEST_P(RecorderGone, TheHostEndsAsItWouldWithNoRecorder) {
  const TGoneCase& c = GetParam();
  const TScriptHost script(c.Host.empty() ? "exit 0" : c.Host);
  const std::string host = c.Host.empty() ? ECHO_HOST_DEFAULT : script.Path();
  const std::string log = script.Folder() + "/session.log";
  EXPECT_EQ(EndAfterOneLength({host}, c.Message), c.Status);
  EXPECT_EQ(EndAfterOneLength({NM_CLIENT, "--record", "--log", log, "--", host}, c.Message),
            c.Status);
  const std::string text = ReadAll(log);
  EXPECT_TRUE(InOrder(text, {R"("by":"browser")", R"("first":"browser"})"}));
  EXPECT_EQ(text.find(R"("killed")"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Browser, RecorderGone,
    ::testing::Values(
        TGoneCase{"AHostEndedBySigpipe", "while :; do printf '\\002\\000\\000\\000{}'; done",
                  KHello, 128 + SIGPIPE},
        TGoneCase{"AHostThatSeesTheFailedWrite",
                  "trap '' PIPE; while printf '\\002\\000\\000\\000{}'; do :; done; exit 7", KHello,
                  7},
        // A reply larger than the pipes and the recorder hold; echo-host passes over the failed
        // write and ends at the end of its input.
        TGoneCase{"EchoHostInALongReply", "",
                  Frame(R"({"text":")" + std::string(524288, 'a') + R"("})"), 0}),
    [](const auto& info) { return std::string(info.param.Name); });

// Two sessions at once, appending to one log as Chromium's do (it starts a host for each message
// sent on its own): each line names its session, and --read-log labels it with the host's
// process ID, so that each conversation can be read apart from the other.
TEST(RecorderLog, TellsOverlappingSessionsApart) {
  const TScriptHost host("exec cat");
  const std::string log = host.Folder() + "/session.log";
  THostOptions options;
  options.Command = {NM_CLIENT, "--record", "--log", log, "--", host.Path()};
  {
    THostProcess alpha(options), beta(options);
    for (const char* n : {"1", "2"}) {
      alpha.Write(Frame(std::string(R"({"m":"alpha )") + n + "\"}"));
      beta.Write(Frame(std::string(R"({"m":"beta )") + n + "\"}"));
    }
    EXPECT_EQ(alpha.Finish().ExitStatus, 0);
    EXPECT_EQ(beta.Finish().ExitStatus, 0);
  }
  ExpectJSONLines(ReadAll(log));
  THostOptions reader;
  reader.Command = {NM_CLIENT, "--read-log", log};
  const THostResult read = RunHost(std::string(), reader);
  std::map<std::string, std::string> sessions;  // by process ID, its lines without time or label
  // "12:00:00.000  [pid 1234]  what": the time, the session's label, the line.
  std::istringstream lines(read.Stdout);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t open = line.find("  [pid "), close = line.find("]  ", open);
    ASSERT_TRUE(open == 12 && close != std::string::npos) << line;
    sessions[line.substr(open + 7, close - open - 7)] += line.substr(close + 3) + "\n";
  }
  ASSERT_EQ(sessions.size(), 2u) << read.Stdout;
  for (const auto& [pid, text] : sessions) {
    const bool alpha = text.find("alpha") != std::string::npos;
    const std::string own = alpha ? "alpha" : "beta";
    EXPECT_EQ(text.find(alpha ? "beta" : "alpha"), std::string::npos) << text;
    const auto frame = [&](const char* from, const char* n) {
      return std::string(from) + "  " + std::to_string(own.size() + 10) + R"( B  {"m":")" + own +
             " " + n + "\"}";
    };
    EXPECT_TRUE(InOrder(text, {"started ", frame("browser > host", "1"),
                               frame("browser > host", "2"), "the browser closed first"}));
    EXPECT_TRUE(InOrder(text, {frame("host > browser", "1"), frame("host > browser", "2")}));
  }
}

// Lines from before sessions were named read as they did; a named one is labelled.
// Lines with and without a session; one cut short (a full disk) and one not the log's are passed
// over, and the lines after them still read; a host's escape sequences do not reach the terminal.
TEST(RecorderLog, ReadsLinesWithAndWithoutASession) {
  const std::string t = R"({"t":"2026-12-22T09:36:17.145Z",)";
  const std::string text =
      t + R"("from":"browser","len":20,"json":{"text":"message 0"}})" + "\n" + t +
      R"("session":4711,"from":"ho)" + "\nnot json\n" + t +
      R"("session":4711,"from":"host","len":2,"json":{}})" + "\n" + t +
      R"("session":4711,"from":"host","stderr":"\u001b[2Jcleared"})" + "\n" + t +
      R"("session":4711,"event":"closed","what":"the host closed its output","by":"host"})" + "\n";
  const TScriptHost folder("exit 0");
  const std::string log = folder.Folder() + "/session.log";
  std::ofstream(log) << text;
  THostOptions reader;
  reader.Command = {NM_CLIENT, "--read-log", log};
  const THostResult read = RunHost(std::string(), reader);
  EXPECT_EQ(read.Stdout,
            "09:36:17.145  browser > host  20 B  {\"text\":\"message 0\"}\n"
            "09:36:17.145  [pid 4711]  host > browser  2 B  {}\n"
            "09:36:17.145  [pid 4711]  host > browser  standard error: \\x1B[2Jcleared\n"
            "09:36:17.145  [pid 4711]  the host closed its output\n");
  EXPECT_NE(read.Stderr.find(": line 2 is not a line of nm-client's log: "), std::string::npos)
      << read.Stderr;
  EXPECT_NE(read.Stderr.find("(and 1 more such lines)"), std::string::npos) << read.Stderr;
  EXPECT_EQ(read.ExitStatus, 1);
}

THostResult Client(const TTemporaryHome& home, const std::vector<std::string>& arguments,
                   const std::string& input = {}) {
  THostOptions options;
  options.Command = {NM_CLIENT};
  options.Command.insert(options.Command.end(), arguments.begin(), arguments.end());
  options.Environment = {{"HOME", home.Path()}};
  return RunHost(input, options);
}

struct TTapCase {
  const char* Browser;
  const char* IdOption;
  const char* Id;
  const char* Manifest;      // where the browser looks, under HOME
  const char* SystemFolder;  // its first system folder
};

void PrintTo(const TTapCase& c, std::ostream* out) {
  *out << c.Browser;
}

class Tap : public ::testing::TestWithParam<TTapCase> {};

TEST_P(Tap, RecordsAndPutsTheManifestBack) {
  const TTapCase& c = GetParam();
  const TTemporaryHome home;
  ASSERT_EQ(Client(home, {"--install", "echo_host", "--host", ECHO_HOST_DEFAULT, "--browser",
                          c.Browser, c.IdOption, c.Id, "--scope", "user"})
                .ExitStatus,
            0);
  const std::string manifest = home.Path() + "/" + c.Manifest;
  const std::string original = ReadAll(manifest);
  const std::vector<std::string> tap = {"--tap", "echo_host", "--browser", c.Browser};
  const std::vector<std::string> untap = {"--untap", "echo_host", "--browser", c.Browser};
  // Its owner's choice of who may read it holds through the tap and back.
  ASSERT_EQ(chmod(manifest.c_str(), 0640), 0);
  const auto mode = [](const std::string& file) {
    struct stat st {};
    return stat(file.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
  };

  EXPECT_EQ(
      Client(home, untap).Stderr,
      "nm-client: " + manifest + " is not tapped: there is no echo_host.json.untapped beside it\n");
  ASSERT_EQ(Client(home, tap).ExitStatus, 0);
  const THostResult twice = Client(home, tap);
  EXPECT_EQ(twice.ExitStatus, 2);
  EXPECT_NE(twice.Stderr.find("is tapped already"), std::string::npos) << twice.Stderr;
  EXPECT_EQ(ReadAll(manifest + ".untapped"), original);
  EXPECT_EQ(mode(manifest), 0640u);
  const std::string folder = std::filesystem::path(manifest).parent_path().string();
  struct stat st {};
  ASSERT_EQ(stat((folder + "/echo_host.recorder.sh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_NE(ReadAll(manifest).find("echo_host.recorder.sh"), std::string::npos);
  EXPECT_NE(Client(home, {"--check", "echo_host", "--browser", c.Browser}).Stdout.find("; tapped:"),
            std::string::npos);

  const THostResult talked =
      Client(home, {"--installed", "echo_host", "--browser", c.Browser}, "{\"text\": \"tap\"}\n");
  EXPECT_EQ(talked.Stdout, "{\"echo\": \"tap\"}\n");
  const THostResult read = Client(home, {"--read-log", folder + "/echo_host.tap.log"});
  EXPECT_TRUE(InOrder(
      read.Stdout, {"browser > host  15 B  {\"text\": \"tap\"}",
                    "host > browser  15 B  {\"echo\": \"tap\"}", "the host exited with status 0"}));

  ASSERT_EQ(Client(home, untap).ExitStatus, 0);
  EXPECT_TRUE(ReadAll(manifest) == original);
  EXPECT_EQ(mode(manifest), 0640u);
  EXPECT_FALSE(std::filesystem::exists(manifest + ".untapped"));
  EXPECT_FALSE(std::filesystem::exists(folder + "/echo_host.recorder.sh"));
  EXPECT_EQ(Client(home, untap).ExitStatus, 2);
}

// Nothing that is not the tap's own is replaced or removed: a file where the wrapper goes, a
// manifest installed anew since the tap, a wrapper someone put in the tap's place.
TEST_P(Tap, LeavesWhatIsNotItsOwn) {
  const TTapCase& c = GetParam();
  const TTemporaryHome home;
  const std::vector<std::string> install = {"--install", "echo_host", "--host",   ECHO_HOST_DEFAULT,
                                            "--browser", c.Browser,   c.IdOption, c.Id,
                                            "--scope",   "user"};
  ASSERT_EQ(Client(home, install).ExitStatus, 0);
  const std::string manifest = home.Path() + "/" + c.Manifest;
  const std::string wrapper =
      std::filesystem::path(manifest).parent_path().string() + "/echo_host.recorder.sh";
  const std::vector<std::string> tap = {"--tap", "echo_host", "--browser", c.Browser};
  const std::vector<std::string> untap = {"--untap", "echo_host", "--browser", c.Browser};
  const std::string original = ReadAll(manifest);

  std::ofstream(wrapper) << "#!/bin/sh\n# the user's own\n";
  EXPECT_EQ(Client(home, tap).ExitStatus, 2);
  EXPECT_EQ(ReadAll(wrapper), "#!/bin/sh\n# the user's own\n");
  EXPECT_TRUE(ReadAll(manifest) == original);
  EXPECT_FALSE(std::filesystem::exists(manifest + ".untapped"));
  std::filesystem::remove(wrapper);

  // Installed anew while tapped: untapping would put the old manifest back over it.
  ASSERT_EQ(Client(home, tap).ExitStatus, 0);
  const std::string anew = original.substr(0, original.rfind('}')) + " \n}\n";
  std::ofstream(manifest, std::ios::trunc) << anew;
  const THostResult refused = Client(home, untap);
  EXPECT_EQ(refused.ExitStatus, 2);
  EXPECT_NE(refused.Stderr.find("was changed since it was tapped"), std::string::npos)
      << refused.Stderr;
  EXPECT_TRUE(ReadAll(manifest) == anew);

  // A wrapper that is no longer the tap's stays where it is.
  std::filesystem::remove(manifest + ".untapped");
  std::filesystem::remove(wrapper);
  ASSERT_EQ(Client(home, tap).ExitStatus, 0);
  std::ofstream(wrapper) << "#!/bin/sh\n# someone else's now\n";
  EXPECT_EQ(Client(home, untap).ExitStatus, 0);
  EXPECT_TRUE(ReadAll(manifest) == anew);
  EXPECT_EQ(ReadAll(wrapper), "#!/bin/sh\n# someone else's now\n");
}

// --check says a manifest is tapped on its line whether the browser uses it or another wins over
// it (a system manifest tapped with --scope system while a user one is there records nothing).
TEST_P(Tap, CheckSaysWhereItIsTapped) {
  const TTapCase& c = GetParam();
  const TTemporaryHome home;
  const std::string root = home.Path() + "/root";
  const std::string folder = root + c.SystemFolder;
  std::filesystem::create_directories(folder);
  // Tapped, as far as --check can tell: the original kept beside it.
  std::ofstream(folder + "/echo_host.json") << "{}";
  std::ofstream(folder + "/echo_host.json.untapped") << "{}";
  const std::string tapped = "; tapped: it starts the recorder " + folder +
                             "/echo_host.recorder.sh (nm-client --untap puts the original back)";
  const std::vector<std::string> check = {"--check", "echo_host", "--browser",
                                          c.Browser, "--root",    root};
  const auto systemLine = [&] {
    const std::string out = Client(home, check).Stdout;
    const std::size_t at = out.find(std::string(c.Browser) + " system: ");
    return at == std::string::npos ? out : out.substr(at, out.find('\n', at) - at);
  };
  EXPECT_NE(systemLine().find(tapped), std::string::npos) << systemLine();
  ASSERT_EQ(Client(home, {"--install", "echo_host", "--host", ECHO_HOST_DEFAULT, "--browser",
                          c.Browser, c.IdOption, c.Id, "--scope", "user"})
                .ExitStatus,
            0);
  EXPECT_TRUE(InOrder(systemLine(), {"not used: ", tapped})) << systemLine();
}

// A Flatpak browser runs the manifest's program inside its sandbox, where the recorder cannot
// run: tapping would break a working host, so it is refused and nothing changes.
TEST(TapRefused, AFlatpakBrowsersManifest) {
  const TTemporaryHome home;
  ASSERT_EQ(Client(home, {"--install", "echo_host", "--host", ECHO_HOST_DEFAULT, "--browser",
                          "chromium-flatpak", "--extension-id", "abcdefghijklmnopabcdefghijklmnop",
                          "--scope", "user"})
                .ExitStatus,
            0);
  const std::string folder =
      home.Path() + "/.var/app/org.chromium.Chromium/config/chromium/NativeMessagingHosts";
  const std::string original = ReadAll(folder + "/echo_host.json");
  const THostResult tap = Client(home, {"--tap", "echo_host", "--browser", "chromium-flatpak"});
  EXPECT_EQ(tap.ExitStatus, 2);
  EXPECT_TRUE(InOrder(tap.Stderr, {folder + "/echo_host.json is not tapped: the Flatpak "
                                            "org.chromium.Chromium starts the manifest's program "
                                            "inside its sandbox"}));
  EXPECT_TRUE(ReadAll(folder + "/echo_host.json") == original);
  EXPECT_FALSE(std::filesystem::exists(folder + "/echo_host.json.untapped"));
  EXPECT_FALSE(std::filesystem::exists(folder + "/echo_host.recorder.sh"));
}

INSTANTIATE_TEST_SUITE_P(
    Browsers, Tap,
    ::testing::Values(TTapCase{"chromium", "--extension-id", "abcdefghijklmnopabcdefghijklmnop",
                               ".config/chromium/NativeMessagingHosts/echo_host.json",
                               "/etc/chromium/native-messaging-hosts"},
                      TTapCase{"firefox", "--firefox-id", "echo@example.org",
                               ".mozilla/native-messaging-hosts/echo_host.json",
                               "/usr/lib/mozilla/native-messaging-hosts"}),
    [](const auto& info) { return std::string(info.param.Browser); });

}  // namespace
