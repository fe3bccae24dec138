#pragma once

#include "conformance_checks.h"

// The checks, by what they need: the first session (the probes, then idle), the end of the
// input, and many messages in one session.

// Talks to the host as a port does for the first checks, and learns how it answers.
void RunFirstSession(TConformanceRun& run);
TVerdict CheckFrames(TConformanceRun& run);
TVerdict CheckAnswers(TConformanceRun& run);
TVerdict CheckPort(TConformanceRun& run);
TVerdict CheckIdle(TConformanceRun& run);

TVerdict CheckExit(TConformanceRun& run);
TVerdict CheckFlush(TConformanceRun& run);
TVerdict CheckSpin(TConformanceRun& run);
TVerdict CheckLeftovers(TConformanceRun& run);
TVerdict CheckClosedOutput(TConformanceRun& run);

TVerdict CheckText(TConformanceRun& run);
TVerdict CheckLengthsIn(TConformanceRun& run);
TVerdict CheckLengthsOut(TConformanceRun& run);
TVerdict CheckPieces(TConformanceRun& run);
TVerdict CheckLarge(TConformanceRun& run);
TVerdict CheckArguments(TConformanceRun& run);
TVerdict CheckNonBlocking(TConformanceRun& run);
