#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The platform under the channel, for the listener fuzzer: standard input is a byte stream
// handed out in pieces of the sizes given (cycled; none means as much as is asked for), and
// standard output collects what is written, accepted in pieces of the same sizes.
struct TFakeStreams {
  const std::uint8_t* Input = nullptr;
  std::size_t InputSize = 0;
  std::size_t InputPosition = 0;
  std::vector<std::size_t> Pieces;
  std::size_t NextPiece = 0;
  std::string Output;
};

// The streams that the platform functions use; reset before each run.
TFakeStreams& FakeStreams();
