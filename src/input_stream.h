#pragma once

#include <cstddef>
#include <memory>

#include "platform.h"

// The host's input: a stream over a handle that reads ahead in blocks, so that small frames
// cost one read request between them rather than two each. It does not own the handle.
class TInputStream {
 public:
  static constexpr std::size_t KBlockSize = std::size_t(64) << 10;

  explicit TInputStream(THandle handle);

  // Moves up to count of the bytes read ahead into buffer; how many it moved.
  std::size_t Take(char* buffer, std::size_t count);
  // One read request into the emptied block; false at end of input or on failure.
  bool Refill();
  // One read request straight into buffer, past the block (which must be empty): the bytes
  // delivered, 0 at end of input or on failure.
  std::size_t ReadStraight(char* buffer, std::size_t count);

 private:
  THandle FHandle;
  std::unique_ptr<char[]> FBlock;
  std::size_t FBegin = 0;
  std::size_t FEnd = 0;
};
