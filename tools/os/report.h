#pragma once

#include <string>

// How nm-client speaks of a fault: one line on standard error, and the exit status it means.

// The usage errors' exit status.
inline constexpr int KUsageError = 2;

// Writes "nm-client: <message>" as a line on standard error; returns status.
int Report(const std::string& message, int status = KUsageError);
