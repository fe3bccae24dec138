#include "output_stream.h"

#include <cstring>

#include "handle_request.h"

TOutputStream::TOutputStream(THandle handle) : FHandle(handle), FBuffer(new char[KBufferSize]) {}

void TOutputStream::Write(std::string_view bytes) {
  if (bytes.empty()) return;  // an empty echo: its data() may be null
  if (bytes.size() > KBufferSize - FCount) {
    Flush();
    if (bytes.size() >= KBufferSize) {
      WriteAll(FHandle, bytes.data(), bytes.size());
      return;
    }
  }
  std::memcpy(FBuffer.get() + FCount, bytes.data(), bytes.size());
  FCount += bytes.size();
}

void TOutputStream::Flush() noexcept {
  const std::size_t count = FCount;
  FCount = 0;
  if (count != 0) WriteAll(FHandle, FBuffer.get(), count);
}
