#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "conformance_checks.h"

// Talking to a host for the conformance checks: sessions whose records are kept, and messages
// whose answers are told apart from what the host sends unasked.

// Starts the host of launch with its standard error kept; empty, with why in problem, if it
// cannot be started.
std::unique_ptr<THostSession> OpenSession(const TConformanceRun& run, const TLaunch& launch,
                                          std::string& problem);

// Finishes session and keeps its record; the first frame over 1 MiB, if any, is noted in run
// for the size check, with the check's name and the message that brought it.
TEnded FinishSession(TConformanceRun& run, THostSession& session, std::string_view check);

// What the frames that a message brought say.
struct TAnswered {
  bool Sent = false;                // the host took the whole message
  bool Matched = false;             // they end with the host's answer to the probe
  std::vector<std::string> Frames;  // their payloads (of those kept)
};

// A conversation for the checks that send many messages: one session for a host that stays, a
// fresh one for each message for a one-shot host, as sendNativeMessage starts one.
class TExchange {
 public:
  TExchange(TConformanceRun& run, TLaunch launch, std::string_view check);
  ~TExchange();
  TExchange(const TExchange&) = delete;
  TExchange& operator=(const TExchange&) = delete;

  // Sends the pieces (a gap of gapMs between them) as one message labelled label, and waits for
  // its frames: until they end with the probe's answer (answers times over), or the host is
  // silent or gone.
  TAnswered Ask(const std::vector<std::string>& pieces, const std::string& label, int gapMs = 0,
                int answers = 1);
  // Sends message, which is not the probe, and waits for as many frames as the probe brings
  // and a moment more.
  TAnswered AskOther(const std::string& message, const std::string& label);
  // The session of the next Ask, started if need be (null if the host cannot be started); a
  // caller that sends in it itself says so with Used.
  THostSession* Session();
  void Used() { FFresh = false; }
  // Whether the output of the current session has ended.
  bool Gone() const { return FSession && FSession->OutputEnded(); }
  // Why the host cannot be started, once it could not.
  const std::string& Problem() const { return FProblem; }
  // What the host wrote that is not a frame in the last session so far, in words, or empty.
  std::string OutputFault() const;
  // The same once the session has been finished (a frame cut short is known only at the end),
  // for the report of a failure.
  std::string EndFault();
  // The last session's record, finishing it.
  TEnded Finish();

 private:
  TConformanceRun& FRun;
  TLaunch FLaunch;
  std::string FCheck;
  std::unique_ptr<THostSession> FSession;
  bool FFresh = true;  // no message sent in FSession yet
  std::string FProblem;
  TEnded FLast;

  // Sends the pieces; the session, the frames before them, and whether it was fresh.
  THostSession* SendPieces(const std::vector<std::string>& pieces, const std::string& label,
                           int gapMs, TAnswered& out, int& before, bool& fresh);
};

// The bytes of a frame of payload, for Ask.
std::vector<std::string> Whole(const std::string& payload);

// What a record's first fault is, for a report: what was not a frame and how it looked, with
// a hint at its likely cause; empty if there is none.
std::string FaultWords(const TRecord& record);
