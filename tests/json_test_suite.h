#pragma once

#include <filesystem>
#include <string>
#include <vector>

// nst/JSONTestSuite's test_parsing cases, from the folder the build was configured with
// (JSON_TEST_SUITE_DIR). The corpus is optional: without it these tests are skipped.

// The case files in name order; empty when no folder was configured or it holds none.
std::vector<std::filesystem::path> JSONTestSuiteFiles();

// One line for a skipped test: where to get the corpus and how to point the build at it.
std::string JSONTestSuiteMissing();

// A file's bytes as they stand.
std::string ReadFileBytes(const std::filesystem::path& path);
