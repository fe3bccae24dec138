#pragma once

#include <cstddef>
#include <string>

#include "host_session.h"

// Messages made from the conformance probe (any one JSON value) to steer the lengths a host
// reads and writes, and the text it carries.

// Why probe cannot be the probe (one JSON value), or empty.
std::string ProbeProblem(const std::string& probe);

// The probe padded with spaces (an object's before its closing brace), exactly length bytes;
// where the probe is longer, an object without members so padded, which a host need not
// answer. length >= 2.
std::string PaddedTo(const std::string& probe, std::size_t length);

// Whether the probe has strings that WithStrings and WithText change: an object's string
// members, or the probe itself if it is a string.
bool HasStrings(const std::string& probe);

// The probe with the content of each of those strings replaced by length letters.
std::string WithStrings(const std::string& probe, std::size_t length);

// The probe with the content of each of those strings replaced by text (JSON string content).
std::string WithText(const std::string& probe, const std::string& text);

// Sends a message of size bytes, in pieces so that it is never held whole: for an object probe,
// the probe with one more string member; else an array of the probe and a string. size must
// leave room for the probe and the padding.
TTransfer SendLarge(THostSession& session, const std::string& probe, std::size_t size,
                    const std::string& label);
