#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "conformance_report.h"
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

// Setups for PythonHost that put a faulty reader in place of its standard input.
// What one read gives taken for a whole length field or message, where a pipe could hold it.
const std::string KOneReadPerMessage =
    "class OneRead:\n"
    "    def read(self, n):\n"
    "        if n < 65536: return os.read(0, n)\n"
    "        b = bytearray()\n"
    "        while len(b) < n: b += os.read(0, n - len(b))\n"
    "        return bytes(b)\n"
    "i = OneRead()\n";
// A buffer of 16 MiB that a larger message overflows.
const std::string KBuffer16MiB =
    "class Buffer:\n"
    "    def read(self, n):\n"
    "        if n > 16 << 20: raise MemoryError('message over 16 MiB')\n"
    "        return sys.stdin.buffer.read(n)\n"
    "i = Buffer()\n";
// Windows text-mode input: each 0D 0A read as 0A. (Its replies are longer than the messages, so
// that those that steer the reply lengths hold no 0D 0A.)
const std::string KTextModeInput =
    "class TextMode:\n"
    "    b = bytearray()\n"
    "    def read(self, n):\n"
    "        while len(self.b) < n:\n"
    "            d = os.read(0, 65536)\n"
    "            if not d: break\n"
    "            self.b += d.replace(b'\\r\\n', b'\\n')\n"
    "        r = bytes(self.b[:n]); del self.b[:n]\n"
    "        return r\n"
    "i = TextMode()\n";
// Retries a write that failed because the reader has gone, for ever.
const std::string KRetriesBrokenPipe =
    "while True:\n"
    "        try: o.flush(); break\n"
    "        except OSError: pass";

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

// Replies near the browser's limit, more of them in one check than the kept replies once held.
TEST(Conformance, AHostWithLargeRepliesPassesEveryCheck) {
  TScriptHost host(PythonHost("<I", "{'pad': 'x' * 800000}", "o.flush()", "break"));
  const THostResult result = Conform(host.Path());
  EXPECT_EQ(FailedChecks(result.Stdout), std::set<std::string>{}) << result.Stdout;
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
      {"one read taken for one message",
       PythonHost("<I", KEcho, "o.flush()", "break", KOneReadPerMessage), "pieces"},
      {"dies on a message over 16 MiB", PythonHost("<I", KEcho, "o.flush()", "break", KBuffer16MiB),
       "large"},
      {"spins on a broken pipe", PythonHost("<I", KEcho, KRetriesBrokenPipe, "break"),
       "closed-output"},
      {"text-mode input: 0D 0A as 0A",
       PythonHost("<I", "{'echoed': m.get('text')}", "o.flush()", "break", KTextModeInput),
       "lengths-in"},
      // Browsers always pass arguments: such a host answers no one.
      {"refuses arguments it does not know",
       "[ $# = 0 ] || { echo \"unknown argument: $1\" >&2; exit 2; }; exec " + echo, "answers"},
      {"refuses Firefox's arguments",
       "[ $# = 2 ] && { echo \"unknown argument: $1\" >&2; exit 2; }; exec " + echo, "arguments"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.fault);
    TScriptHost host(c.host);
    const THostResult result = Conform(host.Path());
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
      {"exec " + std::string(ECHO_HOST_DEFAULT),
       "note non-blocking: it copes with non-blocking standard input and output"},
      // os.read and os.write raise BlockingIOError where a blocking call would wait.
      {"python3\n"
       "import json, os, struct\n"
       "def read(n):\n"
       "    b = bytearray()\n"
       "    while len(b) < n:\n"
       "        d = os.read(0, n - len(b))\n"
       "        if not d: raise SystemExit(0)\n"
       "        b += d\n"
       "    return b\n"
       "while True:\n"
       "    m = json.loads(read(struct.unpack('<I', read(4))[0]))\n"
       "    r = json.dumps({'echo': m.get('text')}).encode()\n"
       "    os.write(1, struct.pack('<I', len(r)) + r)\n",
       "note non-blocking: with non-blocking standard input and output it did not"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.host);
    TScriptHost host(c.host);
    const THostResult result = Conform(host.Path());
    EXPECT_NE(result.Stdout.find("\n" + c.note), std::string::npos) << result.Stdout;
    EXPECT_EQ(FailedChecks(result.Stdout), std::set<std::string>{}) << result.Stdout;
    EXPECT_EQ(result.ExitStatus, 0);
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
