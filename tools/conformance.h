#pragma once

#include <string>

#include "host_session.h"

// nm-client --conformance: runs every check against one host and reports each on a line, and
// for CI as JUnit XML.

struct TConformanceOptions {
  TLaunch Launch;
  std::string ManifestFile;  // the host's manifest when it was found installed, else empty
  std::string Message = "{\"text\": \"conformance\"}";
  std::string JUnitFile;  // empty: none
  int TimeoutMs = 5000;
};

// Runs the checks and prints their lines: 0 when every one passes, 1 when one fails, 2 when the
// message or the report file will not do.
int RunConformance(const TConformanceOptions& options);
