#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "conformance_answers.h"
#include "host_session.h"

// The checks of nm-client --conformance: what any native messaging host must do, whatever it
// answers, each judged from the record of its sessions as a browser would see them.

enum class TOutcome { Pass, Fail, Skip, Note };

struct TVerdict {
  TOutcome Outcome = TOutcome::Pass;
  std::string Why;
};

// A session's record with how it ended.
struct TEnded {
  std::string StartProblem;  // the host could not be started, and why
  TRecord Record;
  TSessionEnd End;
};

// How the host answers, learned from its first session.
struct TShape {
  int Unasked = 0;       // frames it sends unasked when it starts
  TAnswerModel Answer;   // the frames that one probe brings, and how to tell them
  bool OneShot = false;  // it ended after answering one message
};

// How the host ended when its input closed right after its last messages.
struct TEndOfInput {
  TEnded Session;
  std::chrono::milliseconds Took{0};  // from closing its input to the end of the wait
  int Due = 0;                        // frames due by then
};

// What the checks share: how the host is started, the probes, and what earlier checks found.
struct TConformanceRun {
  TLaunch Launch;
  std::string ManifestFile;         // the host's manifest when it was found installed
  std::vector<std::string> Probes;  // the first is the probe every check sends
  int TimeoutMs = 5000;
  int IdleMs = 2000;             // how long a port is left idle before the next message
  bool PortRequired = false;     // a one-shot host fails
  TEnded First;                  // the first session: the probes, then the probe after idling
  int IdleFrom = 0, IdleTo = 0;  // the numbers of the frames that came while it was idle
  std::optional<TShape> Shape;
  std::string NoShape;  // else why the host's answers are not known
  std::optional<TEndOfInput> End;
  // The first frame over 1 MiB in any session: the check and the message that brought it.
  std::string Oversized;
  std::map<std::string, TOutcome, std::less<>> Outcomes;  // of the checks so far

  const std::string& Probe() const { return Probes.front(); }
};

struct TCheck {
  std::string_view Name;
  TVerdict (*Run)(TConformanceRun& run);
};

// Every check, in the order they run: later ones build on what earlier ones found.
std::span<const TCheck> ConformanceChecks();
