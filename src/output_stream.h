#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "platform.h"

// The host's output: a stream over a handle that holds what is written until Flush or until it
// would pass its size, so that many replies go out in one write request; releasing it drops
// what it still holds. It does not own the handle. A failed write drops the rest of what it was
// writing.
class TOutputStream {
 public:
  static constexpr std::size_t KBufferSize = std::size_t(64) << 10;

  explicit TOutputStream(THandle handle);
  TOutputStream(const TOutputStream&) = delete;
  TOutputStream& operator=(const TOutputStream&) = delete;

  // Appends bytes; bytes too many for the buffer go out straight from their own storage, after
  // what is pending.
  void Write(std::string_view bytes);
  // Writes out everything pending, completely.
  void Flush() noexcept;

 private:
  THandle FHandle;
  std::unique_ptr<char[]> FBuffer;
  std::size_t FCount = 0;
};
