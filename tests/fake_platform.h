#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The platform under the channel, in memory, for the unit tests and the listener fuzzer:
// standard input is a byte stream handed out in pieces, standard output collects what is
// written, accepted in pieces of the same sizes, and every request is logged.
struct TFakeStreams {
  std::string Input;
  std::size_t InputPosition = 0;
  // The most each request transfers, in turn; when they run out, the list starts again if
  // CyclePieces is set and requests are otherwise unlimited. Empty: unlimited.
  std::vector<std::size_t> Pieces;
  bool CyclePieces = true;
  std::size_t NextPiece = 0;
  // Each request first finds its handle not ready this many times, as a handle in
  // non-blocking mode can.
  std::size_t WouldBlockBeforeEach = 0;
  std::size_t RefusedInARow = 0;
  std::string Output;
  // One entry per request, in order: "read N -> M", "write N -> M", "wait read", "wait write".
  std::vector<std::string> Log;
  std::string DecimalSeparator = ".";
};

// The streams that the platform functions use; reset it before each run.
TFakeStreams& FakeStreams();
