#pragma once

#include <cstddef>
#include <string>

#include "host_session.h"

// Messages made from the conformance probe (a JSON object) to steer the lengths a host reads and
// writes.

// Why probe cannot be the probe (one JSON object), or empty.
std::string ProbeProblem(const std::string& probe);

// The probe with spaces before its closing brace, exactly length bytes; where the probe is
// longer, an object without members so padded, which a host need not answer. length >= 2.
std::string PaddedTo(const std::string& probe, std::size_t length);

// The probe with the content of each string member of its root replaced by length letters.
std::string WithStrings(const std::string& probe, std::size_t length);

// Sends the frame of the probe with one more string member that makes it size bytes, in pieces,
// so that it is never held whole. size must leave room for the probe and the member.
TTransfer SendLarge(THostSession& session, const std::string& probe, std::size_t size);
