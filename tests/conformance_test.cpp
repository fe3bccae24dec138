#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "host_process.h"
#include "script_host.h"

namespace {

// A python3 host: pack is how it writes each length, reply what it answers, write what follows
// a reply, eof what it does at the end of its input, and setup what it does first.
std::string PythonHost(const std::string& pack, const std::string& reply, const std::string& write,
                       const std::string& eof, const std::string& setup = "") {
  return "python3\n"
         "import json, os, struct, sys, threading, time\n"
         // (Buffered whatever PYTHONUNBUFFERED says.)
         "i, o = sys.stdin.buffer, os.fdopen(1, 'wb', 65536)\n"
         "def flusher():\n"
         "    while True:\n"
         "        time.sleep(0.2); o.flush()\n" +
         setup +
         "while True:\n"
         "    h = i.read(4)\n"
         "    if len(h) < 4: " +
         eof +
         "\n"
         "    m = json.loads(i.read(struct.unpack('<I', h)[0]))\n"
         "    r = json.dumps(" +
         reply +
         ").encode()\n"
         "    o.write(struct.pack('" +
         pack +
         "', len(r)) + r)\n"
         "    " +
         write + "\n";
}

const std::string KEcho = "{'echo': m.get('text')}";

std::set<std::string> FailedChecks(const std::string& report) {
  std::set<std::string> failed;
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("FAIL ", 0) == 0) failed.insert(line.substr(5, line.find(':') - 5));
  }
  return failed;
}

THostResult Conform(const std::string& host, const std::string& junit = {}) {
  THostOptions options;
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

TEST(Conformance, EachBrokenHostFailsItsCheckAndNoOther) {
  const std::string echo = ECHO_HOST_DEFAULT;
  struct TCase {
    std::string fault;
    std::string host;
    std::string check;
  };
  const TCase cases[] = {
      {"a log line before its first frame", "echo 'host started'; exec " + echo, "frames"},
      {"text-mode output: 0A as 0D 0A",
       echo + " | python3 -c 'import os\nwhile True:\n d = os.read(0, 65536)\n if not d: "
              "break\n os.write(1, d.replace(b\"\\n\", b\"\\r\\n\"))'",
       "lengths-out"},
      {"stays at the end of its input", echo + "; exec sleep 30", "exit"},
      {"spins at the end of its input",
       echo + "; exec python3 -c 'import time\nt = time.time() + 1.2\nwhile time.time() < t: "
              "pass'",
       "spin"},
      {"leaves a process running", "sleep 30 </dev/null >/dev/null 2>&1 & exec " + echo,
       "leftovers"},
      {"big-endian lengths", PythonHost(">I", KEcho, "o.flush()", "break"), "frames"},
      {"replies over 1 MiB",
       PythonHost("<I", "{'echo': m.get('text'), 'pad': 'x' * 1048576}", "o.flush()", "break"),
       "size"},
      {"exits before flushing",
       PythonHost("<I", KEcho, "pass", "os._exit(0)",
                  "threading.Thread(target=flusher, daemon=True).start()\n"),
       "flush"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.fault);
    TScriptHost host(c.host);
    const THostResult result = Conform(host.Path());
    EXPECT_EQ(FailedChecks(result.Stdout), std::set<std::string>{c.check}) << result.Stdout;
    EXPECT_EQ(result.ExitStatus, 1);
  }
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
