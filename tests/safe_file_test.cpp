#include "safe_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

std::string Read(const std::string& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// A name planted as a link, where a file of that name is about to be made: the file is not
// made and the link's target keeps its bytes.
TEST(SafeFile, ANewFileIsNeverWrittenThroughALinkOfItsName) {
  char folder[] = "/tmp/safe-file-test-XXXXXX";
  const std::string base = mkdtemp(folder);
  const std::string victim = base + "/victim";
  std::ofstream(victim) << "victim\n";
  symlink(victim.c_str(), (base + "/.echo_host.json.tmp").c_str());
  std::string error;
  const std::unique_ptr<TSafeFolder> opened = TSafeFolder::Open(base, false, error);
  ASSERT_TRUE(opened) << error;
  EXPECT_FALSE(opened->WriteNewFile(".echo_host.json.tmp", "{}\n", 0644, error));
  EXPECT_NE(error.find("File exists"), std::string::npos) << error;
  EXPECT_EQ(Read(victim), "victim\n");
  std::filesystem::remove_all(base);
}

// A host reached through a link in root's folder, into a folder that anyone can write: what
// every user's browser would start is not root's alone.
TEST(SafeFile, AHostIsJudgedWhereItsLinksLead) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: only root's files can pass";
  char folder[] = "/tmp/safe-file-test-XXXXXX";
  const std::string base = mkdtemp(folder);
  chmod(base.c_str(), 0755);
  std::filesystem::create_directory(base + "/open");
  chmod((base + "/open").c_str(), 0777);
  std::ofstream(base + "/open/host") << "#!/bin/sh\n";
  chmod((base + "/open/host").c_str(), 0755);
  std::filesystem::create_directory(base + "/safe");
  symlink("../open/host", (base + "/safe/host").c_str());
  EXPECT_EQ(WhyNotRootsAlone(base + "/safe/host"),
            base + "/open can be written by users other than root");
  std::filesystem::remove_all(base);
}

}  // namespace
