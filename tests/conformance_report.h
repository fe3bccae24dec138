#pragma once

#include <set>
#include <sstream>
#include <string>

// The checks that a conformance report's "FAIL <check>: ..." lines name.
inline std::set<std::string> FailedChecks(const std::string& report) {
  std::set<std::string> failed;
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("FAIL ", 0) == 0) failed.insert(line.substr(5, line.find(':') - 5));
  }
  return failed;
}
