#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host_session.h"

// The checks of nm-client --conformance: what any native messaging host must do, whatever it
// answers, each judged as a browser would see it.

enum class TOutcome { Pass, Fail, Skip, Note };

struct TVerdict {
  TOutcome Outcome = TOutcome::Pass;
  std::string Why;
};

// How the host ended when its input closed right after three probes, shared by the checks of it.
struct TEndOfInput {
  std::string StartProblem;  // the host could not be started, and why
  TSessionEnd End;
  std::chrono::milliseconds Took{0};  // from closing its input to the end of the wait
  int Frames = 0;
};

// What the checks share: how the host is started, the probe, and what earlier checks found.
struct TConformanceRun {
  TLaunch Launch;
  std::string ManifestFile;  // what Firefox passes: the manifest's path
  std::string Probe;
  int TimeoutMs = 5000;
  std::optional<std::string> Reply;  // the host's reply to the probe, once known
  std::string NoReply;               // else why there is none
  std::uint32_t LargestFrame = 0;    // of the reply to the probe
  std::optional<TEndOfInput> End;
  std::map<std::string, TOutcome, std::less<>> Outcomes;  // of the checks so far
};

struct TCheck {
  std::string_view Name;
  TVerdict (*Run)(TConformanceRun& run);
};

// Every check, in the order they run: later ones build on what earlier ones found.
std::span<const TCheck> ConformanceChecks();
