#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "browser_policy.h"
#include "hex.h"
#include "host_manifest.h"
#include "host_process.h"
#include "script_host.h"
#include "temporary_home.h"

namespace {

THostResult RunClient(const std::string& host, const std::string& lines) {
  THostOptions options;
  options.Command = {NM_CLIENT, host};
  return RunHost(lines, options);
}

THostResult RunClientWith(
    const std::vector<std::string>& arguments, const std::string& lines,
    const std::vector<std::pair<std::string, std::string>>& environment = {}) {
  THostOptions options;
  options.Command = {NM_CLIENT};
  options.Command.insert(options.Command.end(), arguments.begin(), arguments.end());
  options.Environment = environment;
  return RunHost(lines, options);
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(NmClient, SendsEachLineAndPrintsEachReply) {
  const THostResult result =
      RunClient(ECHO_HOST_DEFAULT,
                "{\"text\": \"hello\"}\n{\"text\": \"caf\\u00e9\"}\r\n\n[1]\n{\"text\": 6.5e1}\n");
  EXPECT_EQ(result.Stdout,
            "{\"echo\": \"hello\"}\n{\"echo\": \"caf\xC3\xA9\"}\n{\"echo\": \"65\"}\n");
  EXPECT_EQ(result.Stderr, "nm-client: the host exited with status 0\n");
  EXPECT_EQ(result.ExitStatus, 0);
}

TEST(NmClient, RefusesALineThatIsNotJSON) {
  const THostResult result =
      RunClient(ECHO_HOST_DEFAULT, "{\"text\": \"a\"\n{\"text\": \"\xFF\"}\n{\"text\": \"b\"}\n");
  EXPECT_EQ(result.Stdout, "{\"echo\": \"b\"}\n");
  EXPECT_NE(result.Stderr.find("nm-client: not sent, not one JSON value: {\"text\": \"a\"\n"),
            std::string::npos)
      << result.Stderr;
  EXPECT_NE(result.Stderr.find("nm-client: not sent, malformed UTF-8 at byte 10"),
            std::string::npos)
      << result.Stderr;
}

struct TReportCase {
  std::string script;
  std::string report;  // a line the client must write on standard error
  int status;
};

TEST(NmClient, ReportsWhatIsNotAFrameAndHowTheHostEnded) {
  const TReportCase cases[] = {
      {"cat >/dev/null; printf 'EOverflow: Floating point overflow\\r\\n'; exit 1",
       "nm-client: the host wrote something that is not a frame: \"EOverflow: Floating point "
       "overflow\\r\\n\"",
       1},
      {"printf '\\005\\000\\000\\000ab'",
       "nm-client: the host's output ended 3 bytes short of a 5-byte frame: \"ab\"", 0},
      {"printf '\\002\\000\\000\\000{x'", "nm-client: the host sent a frame that is not JSON", 0},
      {"printf '\\001\\000'", "nm-client: the host's output ended inside a length field", 0},
      {"kill -9 $$", "nm-client: the host was ended by signal 9 (Killed)", 128 + 9},
      {"exit 3", "nm-client: the host exited with status 3", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    TScriptHost host(c.script);
    const THostResult result = RunClient(host.Path(), "{\"text\": \"x\"}\n");
    EXPECT_NE(result.Stderr.find(c.report), std::string::npos) << result.Stderr;
    EXPECT_EQ(result.ExitStatus, c.status);
  }
}

TEST(NmClient, StartsTheHostInItsOwnFolder) {
  TScriptHost host("pwd >&2");
  const THostResult result = RunClient(host.Path(), "");
  EXPECT_EQ(result.Stderr.substr(0, host.Folder().size() + 1), host.Folder() + "\n");
}

TEST(NmClient, SaysWhenTheHostCannotBeRun) {
  const THostResult result = RunClient("/nonexistent/host", "");
  EXPECT_EQ(result.Stderr, "nm-client: cannot run /nonexistent/host: No such file or directory\n");
  EXPECT_EQ(result.ExitStatus, 2);
}

TEST(NmClient, TimeoutGivesUpOnAHostThatDoesNotAnswerOrEnd) {
  struct TCase {
    std::string script;
    std::vector<std::string> reports;  // each on standard error
    int status;
  };
  const std::string large = "{\"text\": \"" + std::string(200000, 'a') + "\"}";
  struct TInputCase {
    std::string script;
    std::string input;
    std::vector<std::string> reports;
    int status;
  };
  // Hosts that would hold nm-client without a bound: each is given up on at the limit.
  const TInputCase hostile[] = {
      {"exec sleep 30",
       large + "\n",
       {"nm-client: the host read none of a message for 1 s; giving up on it\n"},
       124},
      {"exec yes",
       "{\"text\": \"x\"}\n",
       {"nm-client: the host wrote something that is not a frame: \"y\\n\"",
        "nm-client: the host did not exit within 1 s after its input was closed; giving up on "
        "it\n"},
       124},
      {std::string("sleep 30 & exec ") + ECHO_HOST_DEFAULT,
       "{\"text\": \"x\"}\n",
       {"{\"echo\": \"x\"}",
        "nm-client: the host exited, but what it started kept its output open "
        "for 1 s; ended that\n"},
       124},
  };
  for (const auto& c : hostile) {
    SCOPED_TRACE(c.script);
    TScriptHost host(c.script);
    const THostResult result = RunClientWith({"--timeout", "1", host.Path()}, c.input);
    for (const std::string& report : c.reports) {
      EXPECT_TRUE(Contains(result.Stderr + result.Stdout, report)) << result.Stderr;
    }
    EXPECT_EQ(result.ExitStatus, c.status);
  }
  // One that reads a large message slowly but steadily, longer than the limit in all: the limit
  // counts from the last byte it took.
  const std::string mega = "{\"text\": \"" + std::string(std::size_t(1) << 20, 'a') + "\"}";
  TScriptHost slow(
      "for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16; do head -c 65536 >/dev/null; sleep 0.1; "
      "done; head -c 16 >/dev/null; printf '\\002\\000\\000\\000{}'; cat >/dev/null");
  const THostResult steady = RunClientWith({"--timeout", "1", slow.Path()}, mega + "\n");
  EXPECT_EQ(steady.Stdout, "{}\n") << steady.Stderr;
  EXPECT_EQ(steady.ExitStatus, 0);
  const TCase cases[] = {
      {"exec sleep 30",
       {"nm-client: no reply within 1 s to 1 of 1 messages; closing the host's input\n",
        "nm-client: the host did not exit within 1 s after its input was closed; giving up on "
        "it\n"},
       124},
      {"while read -r line; do :; done",
       {"nm-client: no reply within 1 s to 1 of 1 messages; closing the host's input\n",
        "nm-client: the host exited with status 0\n"},
       124},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    TScriptHost host(c.script);
    const THostResult result =
        RunClientWith({"--timeout", "1", host.Path()}, "{\"text\": \"x\"}\n");
    for (const std::string& report : c.reports)
      EXPECT_TRUE(Contains(result.Stderr, report)) << result.Stderr;
    EXPECT_EQ(result.ExitStatus, c.status);
  }
  // A host that answers everything is not waited for.
  const THostResult prompt =
      RunClientWith({"--timeout", "1", ECHO_HOST_DEFAULT}, "{\"text\": \"x\"}\n");
  EXPECT_EQ(prompt.Stdout, "{\"echo\": \"x\"}\n");
  EXPECT_EQ(prompt.Stderr, "nm-client: the host exited with status 0\n");
}

// With no --timeout, a host is still not waited for without end: one that does not read, one
// that writes for ever and one that answers and sleeps are each given up on after 3 s.
TEST(NmClient, GivesUpOnAHostByDefaultAsFirefoxDoes) {
  const std::string large = "{\"text\": \"" + std::string(200000, 'a') + "\"}";
  const std::pair<std::string, std::string> cases[] = {
      {"exec sleep 30", large},
      {"while :; do printf '\\002\\000\\000\\000{}'; done", "{\"text\": \"x\"}"},
      {"head -c 17 >/dev/null; printf '\\002\\000\\000\\000{}'; exec sleep 30",
       "{\"text\": \"x\"}"},
  };
  for (const auto& [script, input] : cases) {
    SCOPED_TRACE(script);
    TScriptHost host(script);
    const THostResult result = RunClientWith({host.Path()}, input + "\n");
    EXPECT_FALSE(result.TimedOut);
    EXPECT_TRUE(Contains(result.Stderr, "for 3 s; giving up on it\n") ||
                Contains(result.Stderr, "within 3 s after its input was closed; giving up on it\n"))
        << result.Stderr;
    EXPECT_EQ(result.ExitStatus, 124);
  }
}

// A request to end nm-client (Ctrl-C, SIGTERM, SIGHUP) ends the host it talks to, which is in a
// process group of its own and so is not signalled by the terminal.
TEST(NmClient, EndsTheHostWhenItIsEnded) {
  // The last: a host that ignores the request is ended 3 s later, as a browser ends it.
  const std::pair<int, const char*> cases[] = {
      {SIGINT, ""}, {SIGTERM, ""}, {SIGHUP, ""}, {SIGTERM, "trap '' TERM; "}};
  for (const auto& [signal, ignoring] : cases) {
    SCOPED_TRACE(std::to_string(signal) + " " + ignoring);
    TScriptHost host(std::string(ignoring) +
                     "echo $$ > \"$(dirname \"$0\")/pid.tmp\"; mv \"$(dirname \"$0\")/pid.tmp\" "
                     "\"$(dirname \"$0\")/pid\"; exec sleep 30");
    THostOptions options;
    options.Command = {NM_CLIENT, host.Path()};
    THostProcess client(options);
    const std::string pidFile = host.Folder() + "/pid";
    for (int i = 0; i < 500 && !std::filesystem::exists(pidFile); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream in(pidFile);
    pid_t pid = 0;
    ASSERT_TRUE(in >> pid);
    client.Signal(signal);
    const THostResult result = client.Collect(std::chrono::seconds(10));
    EXPECT_EQ(result.Signal, signal);
    // Gone, or a zombie until whoever took it over reaps it.
    std::string state;
    for (int i = 0; i < 500; ++i) {
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string fields;
      if (!std::getline(stat, fields)) {
        state.clear();
        break;
      }
      state = fields.substr(fields.rfind(')') + 2, 1);
      if (state == "Z") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(state.empty() || state == "Z") << "the host is still running: " << state;
    kill(pid, SIGKILL);
  }
}

TEST(NmClient, NamesRepliesOverTheBrowsersLimit) {
  for (const std::size_t size : {std::size_t(1024 * 1024), std::size_t(1024 * 1024 + 1)}) {
    SCOPED_TRACE(size);
    const THostResult result =
        RunClientWith({HOSTS_DIR "/fixtures/reply-of-size.py"}, "{\"text\": \"x\"}\n",
                      {{"REPLY_SIZE", std::to_string(size)}});
    const bool refused = size > (std::size_t(1) << 20);
    EXPECT_EQ(
        Contains(result.Stderr, "nm-client: a browser refuses replies over 1 MiB: this one is " +
                                    std::to_string(size) + " bytes\n"),
        refused)
        << result.Stderr.substr(0, 300);
    EXPECT_EQ(result.Stdout.size(), refused ? 0 : size + 1);
    EXPECT_FALSE(Contains(result.Stderr, "not a frame"));
  }
}

// A length over the limit ends the session there, as the browser ends the host, whatever the
// host writes after it (here 2 GiB and more, and then it waits for ever): talking to it and
// checking it say so, and blame nothing on the end that nm-client brought about.
TEST(NmClient, EndsAHostAtAReplyOverTheLimitAsTheBrowserDoes) {
  TScriptHost host("printf '\\377\\377\\377\\177'; exec cat /dev/zero; ");
  const THostResult talked = RunClient(host.Path(), "{\"text\": \"x\"}\n");
  EXPECT_TRUE(Contains(talked.Stderr,
                       "nm-client: a browser refuses replies over 1 MiB: this one is 2147483647 "
                       "bytes\nnm-client: a browser ends the host there, without reading on; so "
                       "did nm-client\n"))
      << talked.Stderr;
  EXPECT_FALSE(Contains(talked.Stderr, "not JSON")) << talked.Stderr;
  EXPECT_FALSE(Contains(talked.Stderr, "did not exit")) << talked.Stderr;
  EXPECT_EQ(talked.ExitStatus, 124);
  TTemporaryHome home;
  const std::string manifest =
      home.Write("echo_host.json",
                 "{\"name\": \"echo_host\", \"description\": \"d\", \"path\": \"" + host.Path() +
                     "\", \"type\": \"stdio\", \"allowed_origins\": "
                     "[\"chrome-extension://knldjmfmopnpolahpmmgbagdohdnhkik/\"]}");
  const THostResult checked =
      RunClientWith({"--check-manifest", manifest, "--browser", "chromium"}, "");
  EXPECT_EQ(checked.Stdout,
            "a browser refuses replies over 1 MiB: this one is 2147483647 bytes; Chromium says "
            "\"Error when communicating with the native messaging host.\"\n");
  EXPECT_EQ(checked.ExitStatus, 1);
}

// A host that writes frames for ever, whatever its input, is ended at the limit: the frame that
// end cuts short is nm-client's doing, not the host's.
TEST(NmClient, BlamesNoCutFrameOnAHostItEnded) {
  TScriptHost host("while :; do printf '\\002\\000\\000\\000{}'; done");
  for (int run = 0; run < 5; ++run) {
    const THostResult result =
        RunClientWith({"--timeout", "1", host.Path()}, "{\"text\": \"x\"}\n");
    EXPECT_TRUE(Contains(result.Stderr, "did not exit within 1 s")) << result.Stderr;
    EXPECT_FALSE(Contains(result.Stderr, "short of a")) << result.Stderr;
    EXPECT_FALSE(Contains(result.Stderr, "inside a length")) << result.Stderr;
  }
}

TEST(NmClient, DoesNotSendAMessageOverTheBrowsersLimit) {
  const std::string large = "{\"text\": \"" + std::string(std::size_t(64) << 20, 'a') + "\"}";
  const THostResult result = RunClient(ECHO_HOST_DEFAULT, large + "\n{\"text\": \"after\"}\n");
  EXPECT_EQ(result.Stdout, "{\"echo\": \"after\"}\n");
  EXPECT_TRUE(Contains(result.Stderr,
                       "nm-client: not sent: a browser sends no message over 64 MiB: this one is " +
                           std::to_string(large.size()) + " bytes\n"))
      << result.Stderr;
}

TEST(NmClient, InstalledStartsTheHostAsTheBrowserWould) {
  // The host says how it was started, then is echo-host.
  TScriptHost host(std::string("printf '%s|' \"$@\" >&2; pwd >&2; exec ") + ECHO_HOST_DEFAULT);
  const std::string id = "abcdefghijklmnopabcdefghijklmnop";
  struct TCase {
    std::string browser;
    std::string file;
    std::string allowed;
    std::string arguments;  // as the host prints them; @ stands for the manifest's path
  };
  const TCase cases[] = {
      {"chromium", ".config/chromium/NativeMessagingHosts/echo_host.json",
       "\"allowed_origins\": [\"chrome-extension://" + id + "/\"]",
       "chrome-extension://" + id + "/|"},
      {"firefox", ".mozilla/native-messaging-hosts/echo_host.json",
       "\"allowed_extensions\": [\"echo@example.org\"]", "@|echo@example.org|"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.browser);
    TTemporaryHome home;
    const std::string manifest =
        home.Write(c.file, "{\"name\": \"echo_host\", \"description\": \"d\", \"path\": \"" +
                               host.Path() + "\", \"type\": \"stdio\", " + c.allowed + "}");
    const THostResult result = RunClientWith({"--installed", "echo_host", "--browser", c.browser},
                                             "{\"text\": \"hi\"}\n", {{"HOME", home.Path()}});
    EXPECT_EQ(result.Stdout, "{\"echo\": \"hi\"}\n");
    std::string arguments = c.arguments;
    if (const std::size_t at = arguments.find('@'); at != std::string::npos) {
      arguments.replace(at, 1, manifest);
    }
    EXPECT_TRUE(Contains(result.Stderr, manifest + " starts " + host.Path() + "\n" + arguments +
                                            host.Folder() + "\n"))
        << result.Stderr;
    EXPECT_EQ(result.ExitStatus, 0);
  }
}

TEST(NmClient, InstalledSaysWhyThereIsNoHostToStart) {
  TTemporaryHome home;
  const THostResult missing = RunClientWith({"--installed", "echo_host", "--browser", "chromium"},
                                            "", {{"HOME", home.Path()}});
  EXPECT_TRUE(Contains(missing.Stderr,
                       "nm-client: no manifest for echo_host where chromium looks:\n  " +
                           home.Path() + "/.config/chromium/NativeMessagingHosts/echo_host.json\n"))
      << missing.Stderr;
  EXPECT_EQ(missing.ExitStatus, 2);

  const std::string manifest =
      home.Write(".config/chromium/NativeMessagingHosts/echo_host.json",
                 std::string("{\"name\": \"echo_host\", \"description\": \"d\", \"path\": \"") +
                     ECHO_HOST_DEFAULT + "\", \"type\": \"pipe\", \"allowed_origins\": []}");
  const THostResult broken = RunClientWith({"--installed", "echo_host", "--browser", "chromium"},
                                           "", {{"HOME", home.Path()}});
  EXPECT_EQ(broken.Stderr, "nm-client: " + manifest +
                               ": \"type\" must be \"stdio\": Chromium says \"Specified native "
                               "messaging host not found.\"\n");
  EXPECT_EQ(broken.ExitStatus, 2);

  // A FIFO never ends (and its open waits for a writer): refused, not waited on.
  std::filesystem::remove(manifest);
  ASSERT_EQ(mkfifo(manifest.c_str(), 0644), 0);
  const THostResult fifo = RunClientWith({"--installed", "echo_host", "--browser", "chromium"}, "",
                                         {{"HOME", home.Path()}});
  EXPECT_TRUE(Contains(fifo.Stderr, "cannot read the manifest: " + manifest + " is not a file"))
      << fifo.Stderr;
  EXPECT_EQ(fifo.ExitStatus, 2);
}

// A file of gigabytes (sparse here: nothing is written) where a manifest or a log belongs is
// refused, or read a piece at a time, never held whole.
TEST(NmClient, ReadsNoFileWholeThatIsLargerThanABrowserReads) {
  TTemporaryHome home;
  const std::string manifest =
      home.Write(".config/chromium/NativeMessagingHosts/echo_host.json", "{");
  std::filesystem::resize_file(manifest, std::uintmax_t(3) << 30);
  const std::string tooLarge = manifest + " is larger than 16 MiB";
  struct TCase {
    std::vector<std::string> arguments;
    std::string report;  // a part of what it says
  };
  const TCase cases[] = {
      {{"--installed", "echo_host", "--browser", "chromium"}, tooLarge},
      {{"--check-manifest", manifest, "--browser", "chromium"}, tooLarge},
      {{"--check", "echo_host", "--browser", "chromium", "--scope", "user"}, tooLarge},
  };
  for (const TCase& c : cases) {
    const THostResult result = RunClientWith(c.arguments, "", {{"HOME", home.Path()}});
    const std::string said = result.Stdout + result.Stderr;
    EXPECT_TRUE(Contains(said, c.report)) << c.arguments[0] << ": " << said;
    EXPECT_NE(result.ExitStatus, 0) << c.arguments[0];
    EXPECT_LT(result.ExitStatus, 128) << c.arguments[0] << ": ended by a signal";
  }

  // A log: its lines are printed as they are read, and what is plainly not a log is not read
  // on: a line of 100 MiB (a sparse file of gigabytes would take as long to read through), or a
  // hundred lines in a row that are not the log's (/proc/self/pagemap is "regular" and endless).
  const std::string line =
      R"({"t":"2026-12-22T09:36:17.145Z","event":"closed","what":"the host closed its output"})";
  const std::string shown = "09:36:17.145  the host closed its output\n";
  std::string garbage;
  // (Blank lines between do not make it the log's.)
  for (int i = 0; i < 150; ++i) garbage += "not a line of the log\n\n";
  const std::string log = home.Write("session.log", line + "\n" + line + "\n");
  std::filesystem::resize_file(log, 2 * (line.size() + 1) + (std::uintmax_t(100) << 20));
  std::ofstream(log, std::ios::app) << "\n" << line << "\n";
  const std::pair<std::string, std::string> logs[] = {
      {log,
       "line 3 is not a line of nm-client's log: it is longer than 16 MiB; the rest of the "
       "file was not read"},
      {home.Write("other.log", line + "\n" + line + "\n" + garbage + line + "\n"),
       "line 3 is not a line of nm-client's log: not a line of the log (and 99 more such lines); "
       "the rest of the file was not read"},
  };
  for (const auto& [file, report] : logs) {
    const THostResult read = RunClientWith({"--read-log", file}, "");
    EXPECT_EQ(read.Stdout, shown + shown);
    EXPECT_TRUE(Contains(read.Stderr, report)) << read.Stderr;
    EXPECT_EQ(read.ExitStatus, 1);
  }
}

// Run as root, nm-client starts no program that another user could change: the host, a folder
// above it (as written or with links resolved), what it has run or loaded first, or the manifest
// that names it, in a home of theirs. Each would run what that user likes as root.
TEST(NmClient, AsRootStartsNoProgramAnotherUserCouldChange) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  constexpr uid_t KOther = 65534;
  TTemporaryHome home;
  const std::string ran = home.Path() + "/ran";
  const std::string body = "#!/bin/sh\ntouch " + ran + "\nexec " + ECHO_HOST_DEFAULT + "\n";
  const auto hostAt = [&](const std::string& relative) {
    std::string path = home.Write(relative, body);
    chmod(path.c_str(), 0755);
    return path;
  };
  const std::string theirs = hostAt("theirs/host");
  ASSERT_EQ(chown(theirs.c_str(), KOther, KOther), 0);
  const std::string open = hostAt("open/host");
  chmod((home.Path() + "/open").c_str(), 0777);
  const std::string own = hostAt("own/host");
  const std::string through = home.Path() + "/open/link";
  // Scripts of root's whose #! line runs a program of theirs: as the interpreter, as its
  // argument, relative to the script's folder, or through env and PATH.
  const auto script = [&](const std::string& name, const std::string& line) {
    std::string path = home.Write("own/" + name, "#!" + line + "\n");
    chmod(path.c_str(), 0755);
    return path;
  };
  const std::string interpreted = script("interpreted", theirs);
  const std::string argument = script("argument", "/bin/sh " + theirs);
  const std::string relative = script("relative", "../theirs/host");
  const std::string viaEnv = script("via-env", "/usr/bin/env host");
  ASSERT_EQ(symlink(own.c_str(), through.c_str()), 0);
  // A program of root's whose loader looks first in a folder of theirs beside it.
  const std::string loads = home.Path() + "/own/loads";
  std::filesystem::copy_file(RUNPATH_HOST, loads);
  std::filesystem::create_directory(home.Path() + "/own/lib");
  ASSERT_EQ(chown((home.Path() + "/own/lib").c_str(), KOther, KOther), 0);
  // The same where the folder is root's but one the loader looks in first below it is not.
  const std::string below = home.Path() + "/own2/loads";
  std::filesystem::create_directories(home.Path() + "/own2/lib/glibc-hwcaps/x86-64-v2");
  std::filesystem::copy_file(RUNPATH_HOST, below);
  ASSERT_EQ(chown((home.Path() + "/own2/lib/glibc-hwcaps/x86-64-v2").c_str(), KOther, KOther), 0);
  // A user's manifest in a home of another user's, naming root's own host.
  const std::string manifest =
      home.Write(".config/chromium/NativeMessagingHosts/echo_host.json",
                 "{\"name\": \"echo_host\", \"description\": \"d\", \"path\": \"" + own +
                     "\", \"type\": \"stdio\", \"allowed_origins\": "
                     "[\"chrome-extension://knldjmfmopnpolahpmmgbagdohdnhkik/\"]}");
  ASSERT_EQ(chown(manifest.c_str(), KOther, KOther), 0);
  struct TCase {
    std::vector<std::string> arguments;
    std::string why;  // empty: started
  };
  const TCase cases[] = {
      {{theirs}, theirs + " is owned by user 65534, not root"},
      {{open}, home.Path() + "/open can be written by users other than root"},
      {{through}, home.Path() + "/open can be written by users other than root"},
      {{interpreted}, theirs + " is owned by user 65534, not root"},
      {{argument}, theirs + " is owned by user 65534, not root"},
      {{relative}, theirs + " is owned by user 65534, not root"},
      {{viaEnv}, theirs + " is owned by user 65534, not root"},
      {{loads}, home.Path() + "/own/lib is owned by user 65534, not root"},
      {{below}, home.Path() + "/own2/lib/glibc-hwcaps/x86-64-v2 is owned by user 65534, not root"},
      {{"--installed", "echo_host", "--browser", "chromium"},
       manifest + " is owned by user 65534, not root"},
      {{"--conformance", "--installed", "echo_host", "--browser", "chromium"},
       manifest + " is owned by user 65534, not root"},
      {{own}, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    std::filesystem::remove(ran);
    // (theirs/ on PATH: what env finds.)
    const THostResult result = RunClientWith(
        c.arguments, "{\"text\": \"x\"}\n",
        {{"HOME", home.Path()}, {"PATH", home.Path() + "/theirs:" + std::getenv("PATH")}});
    if (c.why.empty()) {
      EXPECT_EQ(result.Stdout, "{\"echo\": \"x\"}\n") << result.Stderr;
      EXPECT_TRUE(std::filesystem::exists(ran));
      continue;
    }
    EXPECT_TRUE(Contains(result.Stderr,
                         "as root, nm-client starts no program that another user "
                         "could change: " +
                             c.why + "; run it as that user"))
        << result.Stderr;
    EXPECT_EQ(result.ExitStatus, 2);
    EXPECT_FALSE(std::filesystem::exists(ran)) << "started";
  }
  // --check says so for the manifest, and no browser message: the browser, as that user, may
  // well start it.
  std::filesystem::remove(ran);
  const THostResult check =
      RunClientWith({"--check", "echo_host", "--browser", "chromium", "--scope", "user"}, "",
                    {{"HOME", home.Path()}});
  EXPECT_TRUE(Contains(check.Stdout,
                       "chromium user: not started: as root, nm-client starts no "
                       "program that another user could change: " +
                           manifest +
                           " is owned by user 65534, not root; run it "
                           "as that user (" +
                           manifest + ")"))
      << check.Stdout;
  EXPECT_EQ(check.ExitStatus, 1);
  EXPECT_FALSE(std::filesystem::exists(ran)) << "started";
}

// A manifest for every user is not ok where a user other than root could change it or what it
// starts, or where other users' browsers cannot reach it.
TEST(NmClient, CheckSaysASystemInstallThatAnotherUserCouldTakeOverIsNotOk) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  constexpr uid_t KOther = 65534;
  struct TCase {
    const char* what;
    std::function<void(const std::string& root, const std::string& manifest)> setup;
    std::string said;  // "<root>" stands for the case's root
  };
  const std::string text = std::string(
      "{\"name\": \"echo_host\", \"description\": \"d\", "
      "\"path\": \"@\", \"type\": \"stdio\", "
      "\"allowed_origins\": "
      "[\"chrome-extension://knldjmfmopnpolahpmmgbagdohdnhkik/\"]}");
  // The host copied where only root can change it: the checkout may be in a folder of a group's.
  // Outside /tmp, whose files need not last, and in no folder anyone else can write (a clone
  // may well be in /tmp): in a folder of its own at the top, removed afterwards.
  const std::string here = "";
  const TTemporaryHome bin(here);
  chmod(bin.Path().c_str(), 0755);
  const std::string copiedHost = bin.Path() + "/echo-host";
  std::filesystem::copy_file(ECHO_HOST_DEFAULT, copiedHost);
  chmod(copiedHost.c_str(), 0755);
  const auto withHost = [&](const std::string& host) {
    std::string t = text;
    return t.replace(t.find('@'), 1, host);
  };
  const TCase cases[] = {
      {"ok", [](const std::string&, const std::string&) {}, ": ok ("},
      {"/etc/chromium writable by all",
       [](const std::string& root, const std::string&) {
         chmod((root + "/etc/chromium").c_str(), 0777);
       },
       "could change the manifest, which every user's browser reads: <root>/etc/chromium can be "
       "written by users other than root"},
      {"the manifest another user's",
       [](const std::string&, const std::string& manifest) {
         ASSERT_EQ(chown(manifest.c_str(), KOther, KOther), 0);
       },
       "is owned by user 65534, not root"},
      {"the manifest a link to another user's file",
       [&](const std::string& root, const std::string& manifest) {
         const std::string theirs = root + "/theirs.json";
         std::ofstream(theirs) << withHost(copiedHost);
         ASSERT_EQ(chown(theirs.c_str(), KOther, KOther), 0);
         std::filesystem::remove(manifest);
         ASSERT_EQ(symlink(theirs.c_str(), manifest.c_str()), 0);
       },
       "<root>/theirs.json is owned by user 65534, not root"},
      {"the manifest folder a link into a folder others cannot enter",
       [&](const std::string& root, const std::string& manifest) {
         const std::string hidden = root + "/private/hosts";
         std::filesystem::create_directories(hidden);
         chmod((root + "/private").c_str(), 0700);
         std::ofstream(hidden + "/echo_host.json") << withHost(copiedHost);
         chmod((hidden + "/echo_host.json").c_str(), 0644);
         std::filesystem::remove_all(std::filesystem::path(manifest).parent_path());
         ASSERT_EQ(symlink(hidden.c_str(), (root + "/etc/chromium/native-messaging-hosts").c_str()),
                   0);
       },
       "the folder <root>/private cannot be entered by other users"},
      {"the interpreter of the host's #! line another user's",
       [&](const std::string& root, const std::string& manifest) {
         const std::string interpreter = root + "/interpreter";
         std::ofstream(interpreter) << "#!/bin/sh\nexec " << copiedHost << "\n";
         chmod(interpreter.c_str(), 0755);
         ASSERT_EQ(chown(interpreter.c_str(), KOther, KOther), 0);
         const std::string script = root + "/host.sh";
         std::ofstream(script) << "#!" << interpreter << "\n";
         chmod(script.c_str(), 0755);
         std::ofstream(manifest) << withHost(script);
       },
       "<root>/interpreter is owned by 65534, not root"},
      {"the host in a sticky folder anyone can write (/tmp)",
       [&](const std::string& root, const std::string& manifest) {
         std::filesystem::create_directories(root + "/sticky");
         chmod((root + "/sticky").c_str(), 01777);
         std::filesystem::copy_file(copiedHost, root + "/sticky/echo-host");
         chmod((root + "/sticky/echo-host").c_str(), 0755);
         std::ofstream(manifest) << withHost(root + "/sticky/echo-host");
       },
       "<root>/sticky can be written by users other than root"},
      {"the manifest folder sticky and writable by all",
       [](const std::string&, const std::string& manifest) {
         chmod(std::filesystem::path(manifest).parent_path().c_str(), 01777);
       },
       "native-messaging-hosts can be written by users other than root (sticky"},
      {"the host's path through /proc/self, which is each browser's own",
       [&](const std::string&, const std::string& manifest) {
         // (/proc/self/root is / here; /proc/self/cwd would be each browser's own folder.)
         std::ofstream(manifest) << withHost("//proc/self/root" + copiedHost);
       },
       "leads through /proc/, which each process sees as its own"},
      {"the host reached through a folder anyone can write",
       [&](const std::string& root, const std::string& manifest) {
         std::filesystem::create_directories(root + "/open");
         chmod((root + "/open").c_str(), 0777);
         ASSERT_EQ(symlink(copiedHost.c_str(), (root + "/open/echo-host").c_str()), 0);
         std::ofstream(manifest) << withHost(root + "/open/echo-host");
       },
       "a host for every user must be root's alone, but <root>/open can be written by users other "
       "than root"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TTemporaryHome root(here);
    chmod(root.Path().c_str(), 0755);
    const std::string manifest =
        root.Write("etc/chromium/native-messaging-hosts/echo_host.json", withHost(copiedHost));
    chmod(manifest.c_str(), 0644);
    c.setup(root.Path(), manifest);
    const THostResult result = RunClientWith({"--check", "echo_host", "--browser", "chromium",
                                              "--scope", "system", "--root", root.Path()},
                                             "", {{"HOME", root.Path()}});
    std::string said = c.said;
    if (const std::size_t at = said.find("<root>"); at != std::string::npos) {
      said.replace(at, 6, root.Path());
    }
    EXPECT_TRUE(Contains(result.Stdout, said)) << result.Stdout << result.Stderr;
    EXPECT_EQ(result.ExitStatus, said == ": ok (" ? 0 : 1) << result.Stdout;
  }
}

// A Mac's policies, as Chromium reads them: forced values only, from the user's managed
// preferences over the machine's, key by key; a tree under --root stands for the Mac (and is
// HOME as well, so that ~/Library/Preferences is <root>/Library/Preferences).
TEST(NmClient, CheckReadsAMacsManagedPreferences) {
  const auto xml = [](const std::string& dict) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD "
           "PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist "
           "version=\"1.0\">\n<dict>\n" +
           dict + "</dict>\n</plist>\n";
  };
  const std::string blockAll =
      xml("<key>NativeMessagingBlocklist</key><array><string>*</string></array>");
  // {NativeMessagingBlocklist: ["*"]} in the binary form: a dict, its key, an array, "*", the
  // offset table, and the trailer (1-byte offsets and references, 4 objects, top 0, table at 42).
  const std::string binaryBlockAll =
      Hex("bplist00<d1><01><02><5f><10><18>NativeMessagingBlocklist<a1><03><51>*"
          "<08><0b><26><28><00><00><00><00><00><00><01><01><00><00><00><00><00><00><00><04>"
          "<00><00><00><00><00><00><00><00><00><00><00><00><00><00><00><2a>");
  const std::string machine = "Library/Managed Preferences/com.google.Chrome.plist";
  const std::string alices = "Library/Managed Preferences/alice/com.google.Chrome.plist";
  struct TCase {
    const char* What;
    std::vector<std::pair<std::string, std::string>> Files;  // under the root
    std::string Said;  // on the user line, after "<browser> user: "; <root> for the root
    const char* Browser = "chrome";
  };
  const std::string blocked = "blocked: the policy NativeMessagingBlocklist in <root>/";
  const TCase cases[] = {
      {"no policy", {}, "ok ("},
      {"the machine's blocklist of \"*\"",
       {{machine, blockAll}},
       blocked + machine + " names \"*\""},
      {"the host allowed over \"*\"",
       {{machine, xml("<key>NativeMessagingBlocklist</key><array><string>*</string></array>"
                      "<key>NativeMessagingAllowlist</key><array><string>echo_host</string>"
                      "</array>")}},
       "ok ("},
      {"user-level hosts off",
       {{machine, xml("<key>NativeMessagingUserLevelHosts</key><false/>")}},
       "not read: the policy NativeMessagingUserLevelHosts is false in <root>/" + machine},
      {"the user's managed file over the machine's",
       {{machine, blockAll}, {alices, xml("<key>NativeMessagingBlocklist</key><array/>")}},
       "ok ("},
      {"the user's managed file naming the host",
       {{alices, xml("<key>NativeMessagingBlocklist</key><array><string>echo_host</string>"
                     "</array>")}},
       blocked + alices + " names echo_host"},
      {"another user's managed file",
       {{"Library/Managed Preferences/bob/com.google.Chrome.plist", blockAll}},
       "ok ("},
      {"plain preferences, not forced",
       {{"Library/Preferences/com.google.Chrome.plist", blockAll}},
       "ok ("},
      {"the user's managed file cut short, the machine's read",
       {{alices, blockAll.substr(0, blockAll.size() / 2)}, {machine, blockAll}},
       blocked + machine + " names \"*\""},
      {"the machine's file garbled", {{machine, "\x01\x02 not a plist"}}, "ok ("},
      {"the machine's file in binary", {{machine, binaryBlockAll}}, blocked + machine},
      {"user-level hosts as an integer, which is not a boolean",
       {{machine, xml("<key>NativeMessagingUserLevelHosts</key><integer>0</integer>")}},
       "ok ("},
      {"a number among the names",
       {{machine, xml("<key>NativeMessagingBlocklist</key><array><integer>1</integer>"
                      "<string>*</string></array>")}},
       blocked + machine + " names \"*\""},
      {"Edge's domain",
       {{"Library/Managed Preferences/com.microsoft.Edge.plist", blockAll}},
       blocked + "Library/Managed Preferences/com.microsoft.Edge.plist",
       "edge"},
      {"Chromium's domain, not Chrome's",
       {{machine, blockAll},
        {"Library/Managed Preferences/org.chromium.Chromium.plist",
         xml("<key>NativeMessagingUserLevelHosts</key><true/>")}},
       "ok (",
       "chromium"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TTemporaryHome root;
    for (const char* folder : {"Google/Chrome", "Microsoft Edge", "Chromium"}) {
      root.Write("Library/Application Support/" + std::string(folder) +
                     "/NativeMessagingHosts/echo_host.json",
                 std::string("{\"name\": \"echo_host\", \"description\": \"d\", \"path\": \"") +
                     ECHO_HOST_DEFAULT +
                     "\", \"type\": \"stdio\", \"allowed_origins\": "
                     "[\"chrome-extension://abcdefghijklmnopabcdefghijklmnop/\"]}");
    }
    for (const auto& [file, text] : c.Files) root.Write(file, text);
    const THostResult result =
        RunClientWith({"--check", "echo_host", "--browser", c.Browser, "--scope", "user", "--os",
                       "macos", "--root", root.Path()},
                      "", {{"HOME", root.Path()}, {"USER", "alice"}});
    std::string said = std::string(c.Browser) + " user: " + c.Said;
    if (const std::size_t at = said.find("<root>"); at != std::string::npos) {
      said.replace(at, 6, root.Path());
    }
    EXPECT_TRUE(Contains(result.Stdout, said)) << result.Stdout << result.Stderr;
    EXPECT_EQ(result.ExitStatus, c.Said == "ok (" ? 0 : 1) << result.Stdout;
  }
}

// What the check cannot use is said: a managed file that is not a property list, and plain
// preferences that set a native messaging policy.
TEST(NmClient, NotesTheMacPreferencesThatDoNotCount) {
  TTemporaryHome root;
  const std::string alices =
      root.Write("Library/Managed Preferences/alice/org.chromium.Chromium.plist", "<plist><dict>");
  const std::string plain =
      root.Write("home/Library/Preferences/org.chromium.Chromium.plist",
                 "<plist><dict><key>NativeMessagingUserLevelHosts</key><false/></dict></plist>");
  const char* home = std::getenv("HOME");
  const std::string oldHome = home != nullptr ? home : "";
  setenv("HOME", (root.Path() + "/home").c_str(), 1);
  const TNativeMessagingPolicy policy = ReadNativeMessagingPolicy(alices);
  setenv("HOME", oldHome.c_str(), 1);
  EXPECT_FALSE(policy.UserLevelHosts);
  ASSERT_EQ(policy.Notes.size(), 2U);
  EXPECT_EQ(policy.Notes[0], alices +
                                 ": not a property list of preferences (at byte 13: the file "
                                 "ends where an element was expected), which macOS passes "
                                 "over; skipped");
  EXPECT_EQ(policy.Notes[1], plain +
                                 " sets NativeMessagingUserLevelHosts as a plain preference, "
                                 "which Chromium takes as recommended and does not apply to "
                                 "native messaging; only managed preferences count");
}

// A policy file whose strings are not well formed (malformed UTF-8, one cut by the file's end,
// an escape with no letter) is skipped as Chromium skips it, and read no further than its end.
TEST(NmClient, SkipsAPolicyFileWithAStringNotWellFormed) {
  const char* const files[] = {
      R"({"NativeMessagingBlocklist": ["<ff><ff><ff><ff><ff><ff><ff><ff><ff><ff><ff><ff><ff><ff><ff><ff><ff><ff><ff><ff>"]})",
      R"({"NativeMessagingBlocklist": ["*)",
      R"({"NativeMessagingBlocklist": ["*\)",
      R"({"NativeMessagingBlocklist": ["\u)",
  };
  for (const char* text : files) {
    TTemporaryHome root;
    const std::string file = root.Write("managed/a.json", Hex(text));
    const TNativeMessagingPolicy policy = ReadNativeMessagingPolicy(root.Path());
    EXPECT_FALSE(policy.Blocklist) << text;
    ASSERT_EQ(policy.Notes.size(), 1U) << text;
    EXPECT_EQ(policy.Notes[0], file + ": not a policy file Chromium reads; skipped");
  }
}

// A managed file that is no file (a FIFO would wait for a writer) is passed over, and said on
// standard error, while the machine's file still counts.
TEST(NmClient, CheckPassesOverAManagedPreferenceThatIsNoFile) {
  TTemporaryHome root;
  root.Write("Library/Application Support/Google/Chrome/NativeMessagingHosts/echo_host.json",
             std::string("{\"name\": \"echo_host\", \"description\": \"d\", \"path\": \"") +
                 ECHO_HOST_DEFAULT + "\", \"type\": \"stdio\", \"allowed_origins\": []}");
  root.Write("Library/Managed Preferences/com.google.Chrome.plist",
             "<plist><dict><key>NativeMessagingBlocklist</key><array><string>*</string></array>"
             "</dict></plist>");
  const std::string fifo = root.Path() + "/Library/Managed Preferences/alice";
  mkdir(fifo.c_str(), 0755);
  ASSERT_EQ(mkfifo((fifo + "/com.google.Chrome.plist").c_str(), 0644), 0);
  const THostResult result =
      RunClientWith({"--check", "echo_host", "--browser", "chrome", "--scope", "user", "--os",
                     "macos", "--root", root.Path()},
                    "", {{"HOME", root.Path()}, {"USER", "alice"}});
  EXPECT_TRUE(Contains(result.Stdout, "chrome user: blocked: the policy NativeMessagingBlocklist"))
      << result.Stdout;
  EXPECT_TRUE(Contains(result.Stderr, "nm-client: policies: " + fifo +
                                          "/com.google.Chrome.plist: not a regular file"))
      << result.Stderr;
}

// How Chromium fails to start a host, in its words: it looks whether the file is there (else
// "not found"), then makes the process, in which the exec fails, so that it sees only the host
// end; it execs with execvp, which runs a script without "#!" through /bin/sh.
TEST(NmClient, CheckSaysWhatChromiumSaysOfAHostItCannotRun) {
  TTemporaryHome home;
  const auto file = [&](const std::string& name, const std::string& text, unsigned mode) {
    std::string path = home.Write(name, text);
    chmod(path.c_str(), mode);
    return path;
  };
  std::filesystem::create_directories(home.Path() + "/a-folder");
  const std::pair<std::string, std::string> cases[] = {
      {home.Path() + "/moved-away",
       "does not exist; Chromium says \"Specified native messaging "
       "host not found.\""},
      {file("not-executable", "#!/bin/sh\n", 0644),
       "is not executable by you (chmod +x it); Chromium says \"Native host has exited.\""},
      {home.Path() + "/a-folder", "is not a file; Chromium says \"Native host has exited.\""},
      {file("no-interpreter", "#!/nonexistent/python3\n", 0755),
       "the interpreter its first line names is missing: #!/nonexistent/python3; Chromium says "
       "\"Native host has exited.\""},
      {file("not-json", "#!/bin/sh\nprintf '\\005\\000\\000\\000hello'; cat >/dev/null\n", 0755),
       "the host answered \"hello\", which is not JSON; Chromium says \"The sender sent an invalid "
       "JSON message; message ignored.\""},
      {file("no-shebang", std::string("exec ") + ECHO_HOST_DEFAULT + "\n", 0755), "ok"},
  };
  for (const auto& [host, said] : cases) {
    SCOPED_TRACE(host);
    const std::string manifest =
        home.Write("echo_host.json",
                   "{\"name\": \"echo_host\", \"description\": \"d\", "
                   "\"path\": \"" +
                       host +
                       "\", \"type\": \"stdio\", "
                       "\"allowed_origins\": "
                       "[\"chrome-extension://knldjmfmopnpolahpmmgbagdohdnhkik/\"]}");
    const THostResult result =
        RunClientWith({"--check-manifest", manifest, "--browser", "chromium"}, "");
    EXPECT_TRUE(Contains(result.Stdout + result.Stderr, said)) << result.Stdout << result.Stderr;
    EXPECT_EQ(result.ExitStatus, said == "ok" ? 0 : 1);
  }
}

// A host moved away since it was installed: the check says how to write the manifest afresh for
// its new place, the extension IDs the manifest had and the profile checked filled in, and that
// command, run by a shell as printed with the new path, mends it (a profile folder with a space).
TEST(NmClient, CheckTellsHowToInstallAHostThatHasMovedWhereItIsNow) {
  TTemporaryHome home;
  const std::string before = home.Path() + "/before/echo-host";
  const std::string after = home.Path() + "/after/echo-host";
  const std::string profile = home.Path() + "/my profile";
  std::filesystem::create_directories(home.Path() + "/before");
  std::filesystem::create_directories(profile);
  std::filesystem::copy_file(ECHO_HOST_DEFAULT, before);
  const std::vector<std::pair<std::string, std::string>> env = {{"HOME", home.Path()}};
  ASSERT_EQ(RunClientWith({"--install", "echo_host", "--browser", "chromium", "--scope", "user",
                           "--extension-id", "knldjmfmopnpolahpmmgbagdohdnhkik", "--host", before,
                           "--user-data-dir", profile},
                          "", env)
                .ExitStatus,
            0);
  std::filesystem::rename(home.Path() + "/before", home.Path() + "/after");
  const std::vector<std::string> check = {"--check", "echo_host", "--browser",       "chromium",
                                          "--scope", "user",      "--user-data-dir", profile};
  const THostResult moved = RunClientWith(check, "", env);
  const std::string lead = "; if it has moved: ";
  const std::string advice = lead + NM_CLIENT +
                             " --install echo_host --host <NEW-PATH> --browser chromium --scope "
                             "user --extension-id knldjmfmopnpolahpmmgbagdohdnhkik "
                             "--user-data-dir '" +
                             profile + "' (";
  EXPECT_TRUE(Contains(moved.Stdout, before + " does not exist;")) << moved.Stdout;
  ASSERT_TRUE(Contains(moved.Stdout, advice)) << moved.Stdout;
  EXPECT_EQ(moved.ExitStatus, 1);
  std::string command = advice.substr(lead.size(), advice.size() - lead.size() - 2);
  command.replace(command.find("<NEW-PATH>"), 10, after);
  THostOptions shell;
  shell.Command = {"/bin/sh", "-c", command};
  shell.Environment = env;
  EXPECT_EQ(RunHost("", shell).ExitStatus, 0) << command;
  const THostResult mended = RunClientWith(check, "", env);
  EXPECT_TRUE(Contains(mended.Stdout, "chromium user: ok")) << mended.Stdout;
}

// The table of what the browsers say in docs/browsers.md holds every message the checks can
// predict, and no other.
TEST(NmClient, TheDocsTableOfBrowserMessagesIsTheChecksOwn) {
  std::ifstream in(BROWSERS_DOC);
  std::set<std::string> inTable;
  bool table = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("| the browser says |", 0) == 0) table = true;
    if (!table) continue;
    if (line.empty()) break;
    const std::size_t open = line.find('"'), close = line.find('"', open + 1);
    if (line.rfind("| ", 0) == 0 && open != std::string::npos && open < line.find(" | ", 2))
      inTable.insert(line.substr(open + 1, close - open - 1));
  }
  std::set<std::string> known;
  using enum TBrowserMessage;
  for (const TBrowserMessage m :
       {HostNotFound, Forbidden, FailedToStart, InvalidName, HostExited, CommunicationError,
        InvalidJSON, DisabledByPolicy, NoSuchApplication, UnexpectedError}) {
    known.insert(std::string(BrowserMessageText(m)));
  }
  known.erase("No such native application");
  known.insert("No such native application NAME");
  EXPECT_EQ(inTable, known);
}

// With --user-data-dir, a manifest that lets in none of the unpacked extensions loaded in that
// profile fails: the extension being tested is one of them. A profile with none only warns.
TEST(NmClient, CheckFailsAManifestThatLetsInNoneOfTheProfilesUnpackedExtensions) {
  const std::string loaded = "abcdefghijklmnopabcdefghijklmnop";
  const std::string other = "ponmlkjihgfedcbaponmlkjihgfedcba";
  for (const bool withExtension : {true, false}) {
    SCOPED_TRACE(withExtension);
    TTemporaryHome profile;
    if (withExtension) {
      profile.Write("Default/Preferences", R"({"extensions": {"settings": {")" + loaded +
                                               R"(": {"location": 4, "path": "/src/ext"}}}})");
    }
    profile.Write("NativeMessagingHosts/echo_host.json",
                  std::string("{\"name\": \"echo_host\", \"description\": \"d\", \"path\": \"") +
                      ECHO_HOST_DEFAULT +
                      "\", \"type\": \"stdio\", \"allowed_origins\": "
                      "[\"chrome-extension://" +
                      other + "/\"]}");
    const THostResult result = RunClientWith(
        {"--check", "echo_host", "--browser", "chromium", "--user-data-dir", profile.Path()}, "",
        {{"HOME", profile.Path()}});
    const bool refused = Contains(result.Stdout,
                                  "the manifest lets in none of the unpacked "
                                  "extensions of " +
                                      profile.Path());
    EXPECT_EQ(refused, withExtension) << result.Stdout;
    EXPECT_EQ(result.ExitStatus, withExtension ? 1 : 0) << result.Stdout;
  }
}

TEST(NmClient, SaysWhatIsWrongWithItsCommandLine) {
  struct TCase {
    // (A constructor: GCC warns of fields left to their defaults in braces.)
    TCase(std::vector<std::string> arguments, std::string report, int status = 2,
          std::string input = {})
        : arguments(std::move(arguments)),
          report(std::move(report)),
          status(status),
          input(std::move(input)) {}
    std::vector<std::string> arguments;
    std::string report;  // the first line on standard error
    int status;
    std::string input;  // standard input
  };
  // Reads every message and answers none, its output open until its input ends.
  const TScriptHost silent("cat >/dev/null");
  const TCase cases[] = {
      {{"--frobnicate"}, "nm-client: unknown option --frobnicate"},
      {{"--installed"}, "nm-client: --installed needs a value"},
      {{"check", "echo_host", "--timeout", "1", "--timeout", "2"},
       "nm-client: --timeout is given more than once"},
      {{"--check", "a", "--check", "b"}, "nm-client: --check is given more than once"},
      {{"--timeout", "soon", ECHO_HOST_DEFAULT},
       "nm-client: --timeout needs a number of seconds, not soon"},
      {{"--installed", "echo_host", "--browser", "chromium", "--scope", "all"},
       "nm-client: --scope is user or system, not \"all\""},
      {{"--check", "echo_host", "--scope", "user\n"},
       "nm-client: --scope is user or system, not \"user\\u000a\""},
      {{"--check", "echo_host", "--user-data-dir", "/tmp/a\nb"},
       "nm-client: --user-data-dir has a control character: \"/tmp/a\\u000ab\""},
      {{"--install", "echo_host", "--host", "", "--browser", "chromium", "--scope", "user",
        "--extension-id", "abcdefghijklmnopabcdefghijklmnop"},
       "nm-client: --host needs a path, not \"\""},
      {{"--installed", "echo_host"}, "usage: nm-client [--timeout SECONDS] HOST [ARGS...]"},
      {{"--check-manifest", "x.json", "--browser", "chrome"},
       "nm-client: --check-manifest takes --browser chromium or firefox"},
      {{"--check", "echo_host", "--browser", "safari"},
       "nm-client: unknown browser 'safari' (see --help)"},
      {{"--install", "echo_host", "--browser", "chromium", "--extension-id",
        std::string(32, 'a') + "\n\"],\"path\":\"/tmp/evil\",\"x\":[\"", "--scope", "user"},
       "nm-client: '" + std::string(32, 'a') +
           "\\x0A\"],\"path\":\"/tmp/evil\",\"x\":[\"' is not a Chromium extension ID (32 "
           "letters a to p)"},
      {{"--check", "echo_host", "stray"}, "usage: nm-client [--timeout SECONDS] HOST [ARGS...]"},
      {{"--check", "echo_host", "--os", "windows"},
       "nm-client: --os windows needs the Windows build (nm-client.exe), which reads the "
       "registry; this one reads the folders of --os linux or macos"},
      {{"--check", "echo_host", "--os", "darwin"}, "nm-client: --os is linux or macos, not darwin"},
      // Options that the mode would ignore, all named.
      {{"--check", "echo_host", "--dry-run", "--copy-host"},
       "nm-client: --check does not take --copy-host or --dry-run"},
      // Refused as not taken, before the ID is judged: uninstalling removes the whole manifest.
      {{"--uninstall", "echo_host", "--extension-id", "abc"},
       "nm-client: --uninstall does not take --extension-id"},
      {{"--browser", "chromium", "--root", "/tmp", ECHO_HOST_DEFAULT},
       "nm-client: HOST does not take --browser or --root"},
      // 1 ms, not 0, which gave up at once.
      {{"--timeout", "0.0001", silent.Path()},
       "nm-client: no reply within 0.001 s to 1 of 1 messages; closing the host's input",
       124,
       "{}\n"},
      // The same faults in the command spelling.
      {{"talk", "--timeout", "0.0001", silent.Path()},
       "nm-client: no reply within 0.001 s to 1 of 1 messages; closing the host's input",
       124,
       "{}\n"},
      {{"check", "echo_host", "--frobnicate"}, "nm-client: unknown option --frobnicate"},
      {{"check", "echo_host", "--dry-run"}, "nm-client: check does not take --dry-run"},
      {{"check", "echo_host", "--copy-host"}, "nm-client: check does not take --copy-host"},
      {{"uninstall", "echo_host", "--extension-id", "abc"},
       "nm-client: uninstall does not take --extension-id"},
      {{"talk", "--browser", "chromium", ECHO_HOST_DEFAULT},
       "nm-client: talk does not take --browser"},
      {{"conformance", "--root", "/tmp", ECHO_HOST_DEFAULT},
       "nm-client: conformance HOST does not take --root"},
      {{"check", "echo_host", "--os", "windows"},
       "nm-client: --os windows needs the Windows build (nm-client.exe), which reads the "
       "registry; this one reads the folders of --os linux or macos"},
      {{"check", "echo_host", "--scope", "all"},
       "nm-client: --scope is user or system, not \"all\""},
      {{"start", "echo_host"}, "nm-client: start takes one --browser"},
      {{"check"}, "nm-client: check takes one NAME"},
      {{"check", "echo_host", "stray"}, "nm-client: check takes one NAME"},
      {{"start", "--browser"}, "nm-client: --browser needs a value"},
      {{"check-manifest", "x.json", "--browser", "chrome"},
       "nm-client: --check-manifest takes --browser chromium or firefox"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.report);
    const THostResult result = RunClientWith(c.arguments, c.input);
    EXPECT_EQ(result.Stderr.substr(0, result.Stderr.find('\n')), c.report) << result.Stderr;
    EXPECT_EQ(result.ExitStatus, c.status);
  }
}

}  // namespace

namespace {

// Each command prints the same bytes and exits alike whether spelled as a word or as an option.
TEST(NmClient, CommandsAsWordsDoAsTheirFlags) {
  char folder[] = "/tmp/nm-client-words-XXXXXX";
  const std::string root = mkdtemp(folder);
  const std::string log = root + "/session.log";
  std::ofstream(log) << "not a log line\n";
  struct TCase {
    std::vector<std::string> flags, words;
    std::string input = "";
  };
  const TCase cases[] = {
      {{"--timeout", "1", ECHO_HOST_DEFAULT},
       {"talk", "--timeout", "1", ECHO_HOST_DEFAULT},
       "{\"text\": \"a\"}\n"},
      {{"--check", "echo_host", "--root", root, "--os", "linux", "--browser", "chromium"},
       {"check", "echo_host", "--root", root, "--os", "linux", "--browser", "chromium"}},
      {{"--locate", "echo_host", "--root", root, "--os", "macos"},
       {"locate", "--root", root, "echo_host", "--os", "macos"}},
      {{"--read-log", log}, {"read-log", log}},
      {{"--read-log", root + "/none"}, {"read-log", root + "/none"}},
      {{"--installed", "echo_host", "--browser", "chromium", "--root", root},
       {"start", "echo_host", "--browser", "chromium", "--root", root}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words[0]);
    const THostResult flags = RunClientWith(c.flags, c.input);
    const THostResult words = RunClientWith(c.words, c.input);
    EXPECT_EQ(words.Stdout, flags.Stdout);
    EXPECT_EQ(words.Stderr, flags.Stderr);
    EXPECT_EQ(words.ExitStatus, flags.ExitStatus);
  }
  std::filesystem::remove_all(root);
}

// COMMAND --help lists that command's options and no other's.
TEST(NmClient, EachCommandsHelpListsItsOwnOptions) {
  struct TCase {
    std::string command;
    std::vector<std::string> listed, unlisted;
  };
  const TCase cases[] = {
      {"check", {"--extension-id ID", "--root DIR", "--timeout SECONDS"}, {"--copy-host", "--log"}},
      {"install", {"--copy-host [DIR]", "--dry-run", "--host PATH"}, {"--timeout", "--message"}},
      {"read-log", {}, {"--browser", "--timeout"}},
      {"record", {"record --log FILE HOST"}, {"[--log", "--timeout"}},
      {"conformance", {"--message JSON", "--installed NAME", "--junit FILE"}, {"--dry-run"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const THostResult result = RunClientWith({c.command, "--help"}, "");
    EXPECT_EQ(result.ExitStatus, 0);
    EXPECT_EQ(result.Stdout.rfind("usage: nm-client " + c.command + " ", 0), 0u) << result.Stdout;
    for (const std::string& option : c.listed)
      EXPECT_TRUE(Contains(result.Stdout, option)) << option;
    for (const std::string& option : c.unlisted)
      EXPECT_FALSE(Contains(result.Stdout, option)) << option;
  }
}

// A host whose path is a command's word is still reached: as ./check, or after talk.
TEST(NmClient, ReachesAHostNamedLikeACommand) {
  const TScriptHost host("cat >/dev/null; exit 7");
  const std::string folder = host.Path().substr(0, host.Path().rfind('/'));
  ASSERT_EQ(symlink(host.Path().c_str(), (folder + "/check").c_str()), 0);
  for (const char* spelling : {"./check", "talk check"}) {
    SCOPED_TRACE(spelling);
    THostOptions options;
    options.Command = {"/bin/sh", "-c", "cd '" + folder + "' && exec " NM_CLIENT " " + spelling};
    const THostResult result = RunHost("", options);
    EXPECT_EQ(result.Stderr, "nm-client: the host exited with status 7\n");
    EXPECT_EQ(result.ExitStatus, 7);
  }
  unlink((folder + "/check").c_str());
}

// After "--" nothing is an option: a host or file named like one is reached in each spelling.
TEST(NmClient, TakesWhatFollowsTwoDashesAsItIs) {
  const TScriptHost host("cat >/dev/null; exit 7");
  const std::string folder = host.Path().substr(0, host.Path().rfind('/'));
  ASSERT_EQ(symlink(host.Path().c_str(), (folder + "/--weird").c_str()), 0);
  struct TCase {
    const char* spelling;
    const char* report;  // standard error
    int status;
  };
  const TCase cases[] = {
      {"talk -- --weird", "nm-client: the host exited with status 7\n", 7},
      {"-- --weird", "nm-client: the host exited with status 7\n", 7},
      {"read-log -- --weird", "nm-client: --weird: line 1 is not a line", 1},
      {"talk --weird", "nm-client: unknown option --weird\n", 2},
      {"read-log --weird", "nm-client: unknown option --weird\n", 2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.spelling);
    THostOptions options;
    options.Command = {"/bin/sh", "-c", "cd '" + folder + "' && exec " NM_CLIENT " " + c.spelling};
    const THostResult result = RunHost("", options);
    EXPECT_EQ(result.Stderr.rfind(c.report, 0), 0u) << result.Stderr;
    EXPECT_EQ(result.ExitStatus, c.status);
  }
  unlink((folder + "/--weird").c_str());
}

TEST(NmClient, SaysItsVersion) {
  const THostResult result = RunClientWith({"--version"}, "");
  EXPECT_EQ(result.Stdout, "nm-client " ECHO_VERSION "\n");
  EXPECT_EQ(result.ExitStatus, 0);
}

}  // namespace
