#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "host_process.h"

namespace {

// A host of a few shell lines, written to a folder of its own.
class TScriptHost {
 public:
  explicit TScriptHost(const std::string& body) {
    char folder[] = "/tmp/nm-client-test-XXXXXX";
    FFolder = mkdtemp(folder);
    FPath = FFolder + "/host.sh";
    std::ofstream(FPath) << "#!/bin/sh\n" << body << "\n";
    chmod(FPath.c_str(), 0755);
  }
  ~TScriptHost() {
    unlink(FPath.c_str());
    rmdir(FFolder.c_str());
  }
  const std::string& Path() const { return FPath; }
  const std::string& Folder() const { return FFolder; }

 private:
  std::string FFolder;
  std::string FPath;
};

THostResult RunClient(const std::string& host, const std::string& lines) {
  THostOptions options;
  options.Command = {NM_CLIENT, host};
  return RunHost(lines, options);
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

}  // namespace
