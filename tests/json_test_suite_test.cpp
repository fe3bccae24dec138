#include "json_test_suite.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>

#include "frame_length.h"
#include "host_process.h"
#include "json_reader.h"

namespace {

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
  TParseResult parsed = ParseJSON(payload);
  if (parsed.Status != TParseStatus::Document || parsed.Root.Kind != TJSONKind::Object) {
    return false;
  }
  return TJSONDocument(payload, std::move(parsed)).Find("echo").has_value();
}

// One test per file, so that slow hosts (valgrind, Wine) run them in parallel.
class JSONTestSuite : public ::testing::TestWithParam<std::filesystem::path> {};

// Stands for the per-file tests in ctest's report when there is no corpus.
TEST(JSONTestSuiteFiles, ArePresent) {
  if (JSONTestSuiteFiles().empty()) GTEST_SKIP() << JSONTestSuiteMissing();
}

// Every case as a payload and as the value of "text": no crash, y_ texts answered, n_ never.
TEST_P(JSONTestSuite, ThroughTheHost) {
  const std::string name = GetParam().filename().string();
  const std::string content = ReadFileBytes(GetParam());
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

// Without the corpus there are no files and so no instances, which is not a fault.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(JSONTestSuite);
INSTANTIATE_TEST_SUITE_P(Files, JSONTestSuite, ::testing::ValuesIn(JSONTestSuiteFiles()), TestName);

}  // namespace
