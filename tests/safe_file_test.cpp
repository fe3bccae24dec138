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

}  // namespace
