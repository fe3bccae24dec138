#include "json_test_suite.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

std::vector<std::filesystem::path> JSONTestSuiteFiles() {
  std::vector<std::filesystem::path> files;
  const std::filesystem::path dir = JSON_TEST_SUITE_DIR;
  std::error_code error;
  if (dir.empty() || !std::filesystem::is_directory(dir, error)) return files;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    if (entry.path().extension() == ".json") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string JSONTestSuiteMissing() {
  const std::string configured = JSON_TEST_SUITE_DIR;
  return (configured.empty() ? std::string("no JSONTestSuite folder configured")
                             : "no JSONTestSuite cases in " + configured) +
         ": clone https://github.com/nst/JSONTestSuite (checked against commit 1ef36fa) and "
         "configure with -DJSON_TEST_SUITE_DIR=<clone>/test_parsing";
}

std::string ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
