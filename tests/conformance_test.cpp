#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "conformance_report.h"
#include "host_process.h"
#include "script_host.h"

namespace {

// A fixture host of tests/hosts/fixtures.
std::string Fixture(const std::string& name) {
  return HOSTS_DIR "/fixtures/" + name;
}

// The settings of fixtures/echo-with-faults.py, a correct host with none.
using TFaults = std::vector<std::pair<std::string, std::string>>;

THostResult Conform(const std::string& host, const std::string& junit = {},
                    const TFaults& faults = {}) {
  THostOptions options;
  options.Environment = faults;
  options.Command = {NM_CLIENT, "--conformance", "--timeout", "2"};
  if (!junit.empty()) options.Command.insert(options.Command.end(), {"--junit", junit});
  options.Command.push_back(host);
  return RunHost("", options);
}

TEST(Conformance, EchoHostPassesEveryCheck) {
  const THostResult result = Conform(ECHO_HOST_DEFAULT);
  EXPECT_EQ(FailedChecks(result.Stdout), std::set<std::string>{}) << result.Stdout;
  EXPECT_EQ(result.Stdout.find("\nskip "), std::string::npos) << result.Stdout;
  EXPECT_EQ(result.ExitStatus, 0) << result.Stdout << result.Stderr;
}

// Replies near the browser's limit, more of them in one check than the kept replies once held.
TEST(Conformance, AHostWithLargeRepliesPassesEveryCheck) {
  const THostResult result =
      Conform(Fixture("echo-with-faults.py"), {}, {{"ECHO_MEMBER", ""}, {"PAD", "800000"}});
  EXPECT_EQ(FailedChecks(result.Stdout), std::set<std::string>{}) << result.Stdout;
  EXPECT_EQ(result.ExitStatus, 0) << result.Stdout << result.Stderr;
}

TEST(Conformance, EachBrokenHostFailsItsCheckAndNoOther) {
  const std::string echo = ECHO_HOST_DEFAULT;
  const std::string faulty = Fixture("echo-with-faults.py");
  struct TCase {
    std::string fault;
    std::string host;
    std::string check;
    TFaults faults = {};  // for echo-with-faults.py
  };
  const TCase cases[] = {
      {"a log line before its first frame", "echo 'host started'; exec " + echo, "frames"},
      {"text-mode output: 0A as 0D 0A", echo + " | " + Fixture("crlf-output.py"), "lengths-out"},
      {"stays at the end of its input", echo + "; exec sleep 30", "exit"},
      {"spins at the end of its input", echo + "; exec " + Fixture("spins-briefly.py"), "spin"},
      {"leaves a process running", "sleep 30 </dev/null >/dev/null 2>&1 & exec " + echo,
       "leftovers"},
      {"big-endian lengths", faulty, "frames", {{"LENGTHS", ">I"}}},
      {"replies over 1 MiB", faulty, "size", {{"PAD", "1048576"}}},
      {"exits before flushing",
       faulty,
       "flush",
       {{"AFTER_REPLY", "nothing"}, {"AT_END", "exit-unflushed"}, {"FLUSHER", "1"}}},
      {"one read taken for one message", faulty, "pieces", {{"INPUT", "one-read"}}},
      {"dies on a message over 16 MiB", faulty, "large", {{"INPUT", "limit-16mib"}}},
      {"spins on a broken pipe", faulty, "closed-output", {{"AFTER_REPLY", "retry-flush"}}},
      {"text-mode input: 0D 0A as 0A",
       faulty,
       "lengths-in",
       {{"ECHO_MEMBER", "echoed"}, {"INPUT", "text-mode"}}},
      // Browsers always pass arguments: such a host answers no one.
      {"refuses arguments it does not know",
       "[ $# = 0 ] || { echo \"unknown argument: $1\" >&2; exit 2; }; exec " + echo, "answers"},
      {"refuses Firefox's arguments",
       "[ $# = 2 ] && { echo \"unknown argument: $1\" >&2; exit 2; }; exec " + echo, "arguments"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.fault);
    // A host of its own, or a shell line made one.
    std::optional<TScriptHost> script;
    if (c.host != faulty) script.emplace(c.host);
    const THostResult result = Conform(script ? script->Path() : faulty, {}, c.faults);
    EXPECT_EQ(FailedChecks(result.Stdout), std::set<std::string>{c.check}) << result.Stdout;
    EXPECT_EQ(result.ExitStatus, 1);
  }
}

// Non-blocking pipes are a note whatever the host does with them, never a failure.
TEST(Conformance, NotesWhetherTheHostCopesWithNonBlockingPipes) {
  struct TCase {
    std::string host;
    std::string note;
  };
  const TCase cases[] = {
      {ECHO_HOST_DEFAULT,
       "note non-blocking: it copes with non-blocking standard input and output"},
      // os.read and os.write raise BlockingIOError where a blocking call would wait.
      {Fixture("non-blocking-reader.py"),
       "note non-blocking: with non-blocking standard input and output it did not"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.host);
    const THostResult result = Conform(c.host);
    EXPECT_NE(result.Stdout.find("\n" + c.note), std::string::npos) << result.Stdout;
    EXPECT_EQ(FailedChecks(result.Stdout), std::set<std::string>{}) << result.Stdout;
    EXPECT_EQ(result.ExitStatus, 0);
  }
}

// A host that leaves its input unread says how it ended, or that it is still there: whether the
// probe reached its pipe before it stopped reading or found no reader (EPIPE) while its output's
// end was not yet seen, which happens in some runs and not others: each is run several times.
TEST(Conformance, SaysWhetherAHostThatReadsNothingEndedOrStayed) {
  const std::string ended = "FAIL answers: \"Native host has exited.\"";
  const std::string endedHow = "the host ended with status 3 before it answered the probe";
  const std::string stayed =
      "FAIL answers: the host was still running but sent no frame for the probe within 2 s";
  struct TCase {
    std::string host;
    std::vector<std::string> says;
    int runs;
  };
  const TCase cases[] = {
      {"exit 3", {ended, endedHow}, 20},
      {"exec 0<&-; exec sleep 30", {stayed}, 1},
      {"exec sleep 30", {stayed}, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.host);
    TScriptHost host(c.host);
    for (int run = 0; run < c.runs; ++run) {
      const THostResult result = Conform(host.Path());
      for (const std::string& words : c.says) {
        EXPECT_NE(result.Stdout.find(words), std::string::npos) << result.Stdout;
      }
      if (HasFailure()) break;
    }
  }
}

TEST(Conformance, RunsAgainstAnInstalledHost) {
  TScriptHost host("exec " + std::string(ECHO_HOST_DEFAULT));
  const std::string home = host.Folder() + "/home";
  THostOptions options;
  options.Environment = {{"HOME", home}};
  options.Command = {NM_CLIENT,   "--install",      "echo_host",         "--host",
                     host.Path(), "--browser",      "chromium",          "--scope",
                     "user",      "--extension-id", std::string(32, 'a')};
  ASSERT_EQ(RunHost("", options).ExitStatus, 0);
  options.Command = {NM_CLIENT,     "--conformance", "--timeout", "2",
                     "--installed", "echo_host",     "--browser", "chromium"};
  const THostResult result = RunHost("", options);
  EXPECT_EQ(FailedChecks(result.Stdout), std::set<std::string>{}) << result.Stdout;
  EXPECT_NE(result.Stdout.find("\npass arguments: "), std::string::npos) << result.Stdout;
  EXPECT_EQ(result.ExitStatus, 0) << result.Stderr;
}

TEST(Conformance, WritesAJUnitReport) {
  TScriptHost host("echo 'host started'; exec " + std::string(ECHO_HOST_DEFAULT));
  const std::string file = host.Folder() + "/report.xml";
  Conform(host.Path(), file);
  std::ifstream in(file);
  const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(xml.find("<testsuite name=\"nm-client conformance\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("<testcase classname=\"conformance\" name=\"frames\"><failure message=\""
                     "&quot;Error when communicating with the native messaging host.&quot;"),
            std::string::npos)
      << xml;
}

}  // namespace
