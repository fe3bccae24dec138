#include "input_stream.h"

#include <algorithm>
#include <cstring>

#include "handle_request.h"

TInputStream::TInputStream(THandle handle) : FHandle(handle), FBlock(new char[KBlockSize]) {}

std::size_t TInputStream::Take(char* buffer, std::size_t count) {
  const std::size_t n = std::min(count, FEnd - FBegin);
  std::memcpy(buffer, FBlock.get() + FBegin, n);
  FBegin += n;
  return n;
}

bool TInputStream::Refill() {
  FBegin = 0;
  FEnd = ReadRequest(FHandle, FBlock.get(), KBlockSize);
  return FEnd != 0;
}

std::size_t TInputStream::ReadStraight(char* buffer, std::size_t count) {
  return ReadRequest(FHandle, buffer, count);
}
