#pragma once

#include <string>
#include <vector>

#include "host_session.h"

// nm-client --conformance: runs every check against one host and reports each on a line, and
// for CI as JUnit XML.

struct TConformanceOptions {
  TLaunch Launch;
  std::string ManifestFile;  // the host's manifest when it was found installed, else empty
  // The probes; the first is sent by every check.
  std::vector<std::string> Messages = {"{\"text\": \"conformance\"}"};
  std::string JUnitFile;  // empty: none
  int TimeoutMs = 5000;
  int IdleMs = 2000;          // how long a port is left idle before the next message
  bool PortRequired = false;  // a host that answers one message and exits fails
};

// Runs the checks and prints their lines: 0 when none fails, 1 when one does, 2 when a message
// or the report file will not do.
int RunConformance(const TConformanceOptions& options);
