#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "frame_length.h"
#include "host_process.h"
#include "json_reader.h"

namespace {

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Whether output is exactly one frame holding {"echo": "..."} that reads back as an object.
bool IsOneEchoReply(const std::string& output) {
  if (output.size() < 4) return false;
  const std::size_t length =
      DecodeFrameLength(reinterpret_cast<const unsigned char*>(output.data()));
  if (output.size() != 4 + length) return false;
  const std::string payload = output.substr(4);
  if (payload.rfind("{\"echo\": \"", 0) != 0 || payload.substr(payload.size() - 2) != "\"}") {
    return false;
  }
  const TParseResult parsed = ParseJSON(payload);
  return parsed.Status == TParseStatus::Document && parsed.Root.Kind == TJSONKind::Object &&
         TJSONDocument(payload, parsed.Root).Find("echo").has_value();
}

std::vector<std::filesystem::path> SuiteFiles() {
  std::vector<std::filesystem::path> files;
  const std::filesystem::path dir = JSON_TEST_SUITE_DIR;
  if (!std::filesystem::is_directory(dir)) return files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

// One test per file, so that slow hosts (valgrind, Wine) run them in parallel.
class JSONTestSuite : public ::testing::TestWithParam<std::filesystem::path> {};

TEST(JSONTestSuiteFiles, ArePresent) {
  ASSERT_FALSE(SuiteFiles().empty()) << "no files in " << JSON_TEST_SUITE_DIR;
}

// Every case as a payload and as the value of "text": no crash, y_ texts answered, n_ never.
TEST_P(JSONTestSuite, ThroughTheHost) {
  const std::string name = GetParam().filename().string();
  const std::string content = ReadFile(GetParam());
  for (const std::string& payload : {content, "{\"text\": " + content + "}"}) {
    const THostResult result = RunHost(Frame(payload));
    ASSERT_FALSE(result.TimedOut);
    ASSERT_EQ(result.Signal, 0);
    const bool answered = IsOneEchoReply(result.Stdout);
    if (result.ExitStatus == 0) {
      EXPECT_TRUE(result.Stdout.empty() || answered);
    } else {
      EXPECT_EQ(result.ExitStatus, 1);
      EXPECT_EQ(result.Stdout.rfind("EJSONException: UTF8: ", 0) == 0 ||
                    result.Stdout.rfind("EConvertError: ", 0) == 0 ||
                    result.Stdout.rfind("EOverflow: ", 0) == 0,
                true)
          << result.Stdout;
    }
    const bool isText = payload.size() != content.size();
    if (isText && name.rfind("y_", 0) == 0 && result.ExitStatus == 0) {
      EXPECT_TRUE(answered) << result.Stdout;
    }
    if (name.rfind("n_", 0) == 0) {
      EXPECT_FALSE(answered);
    }
  }
}

// Test names from file names: letters, digits and _ only, numbered to stay unique.
std::string TestName(const ::testing::TestParamInfo<std::filesystem::path>& info) {
  std::string name = info.param.stem().string();
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Files, JSONTestSuite, ::testing::ValuesIn(SuiteFiles()), TestName);

}  // namespace
