#include "console_text_output.h"

#include <algorithm>
#include <string>

#include "exceptions.h"

namespace {

[[noreturn]] void RaiseIOError(int code) {
  RaiseError(TErrorCode::InOutError, TErrorArguments::OfOSError(code));
}

}  // namespace

void TConsoleTextOutput::Open() {
  FType = FQuery(FHandle);
  if (FType == THandleType::Unusable) RaiseIOError(LastOSError());
  FOpen = true;
}

void TConsoleTextOutput::Flush() {
  const std::size_t count = FCount;
  FCount = 0;
  if (count == 0) return;
  // A partial write is carried on, so that a failure is seen with its own error code.
  for (std::size_t done = 0; done < count;) {
    const std::size_t n = FWrite(FHandle, FBuffer + done, count - done);
    if (n == 0) RaiseIOError(LastOSError());
    done += n;
  }
}

void TConsoleTextOutput::Write(std::string_view text) {
  if (!FOpen) Open();
  const std::string encoded = EncodeForOutput(text, FType);
  std::string_view rest = encoded;
  while (!rest.empty()) {
    const std::size_t n = std::min(rest.size(), KBufferSize - FCount);
    rest.copy(FBuffer + FCount, n);
    FCount += n;
    rest.remove_prefix(n);
    if (FCount == KBufferSize) Flush();
  }
}

void TConsoleTextOutput::WriteLine() {
  Write("\r\n");
  if (FType == THandleType::Console) Flush();
}

void TConsoleTextOutput::Close() noexcept {
  if (!FOpen) return;
  FOpen = false;
  if (FCount != 0) FWrite(FHandle, FBuffer, FCount);
  FCount = 0;
}
