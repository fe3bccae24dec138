#include "handle_request.h"

std::size_t ReadRequest(THandle handle, void* buffer, std::size_t count) {
  for (;;) {
    const TIOResult result = ReadHandle(handle, buffer, count);
    if (result.Status == TIOStatus::Done) return result.Bytes;
    if (result.Status == TIOStatus::Failed) return 0;
    WaitForHandle(handle, TWaitFor::Reading);
  }
}

std::size_t WriteRequest(THandle handle, const void* buffer, std::size_t count) {
  for (;;) {
    const TIOResult result = WriteHandle(handle, buffer, count);
    if (result.Status == TIOStatus::Done) return result.Bytes;
    if (result.Status == TIOStatus::Failed) return 0;
    WaitForHandle(handle, TWaitFor::Writing);
  }
}

bool WriteAll(THandle handle, const char* buffer, std::size_t count) {
  // A partial write is carried on: a frame cut short would lose the framing of all after it.
  while (count > 0) {
    const std::size_t n = WriteRequest(handle, buffer, count);
    if (n == 0) return false;
    buffer += n;
    count -= n;
  }
  return true;
}
