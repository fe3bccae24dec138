#pragma once

#include <chrono>
#include <optional>

// The time limit of a wait on a child or a pipe.

// When a wait gives up; none: no limit.
using TDeadline = std::optional<std::chrono::steady_clock::time_point>;

// The deadline milliseconds from now; none for a negative count.
inline TDeadline DeadlineAfter(int milliseconds) {
  if (milliseconds < 0) return std::nullopt;
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
}
