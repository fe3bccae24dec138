#pragma once

#include <cstddef>

#include "platform.h"

// A stream over an operating-system handle: one request per call, no buffer, and the handle
// is neither owned nor closed.
class THandleStream {
 public:
  explicit THandleStream(THandle handle) : FHandle(handle) {}

  // One read request; the bytes delivered, 0 at end of input or on failure.
  std::size_t Read(void* buffer, std::size_t count) { return ReadHandle(FHandle, buffer, count); }
  // One write request; the bytes written, 0 on failure.
  std::size_t Write(const void* buffer, std::size_t count) {
    return WriteHandle(FHandle, buffer, count);
  }
  THandle Handle() const { return FHandle; }

 private:
  THandle FHandle;
};
