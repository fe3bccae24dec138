#include "fake_platform.h"

#include <algorithm>
#include <cstring>

#include "platform.h"

namespace {

constexpr THandle KInput = 0;
constexpr THandle KOutput = 1;
constexpr THandle KError = 2;

std::size_t PieceLimit(std::size_t count) {
  TFakeStreams& s = FakeStreams();
  if (s.Pieces.empty()) return count;
  if (s.NextPiece == s.Pieces.size()) {
    if (!s.CyclePieces) return count;
    s.NextPiece = 0;
  }
  return std::min(count, s.Pieces[s.NextPiece++]);
}

// Whether this request finds its handle not ready.
bool NotReady() {
  TFakeStreams& s = FakeStreams();
  if (s.RefusedInARow < s.WouldBlockBeforeEach) {
    ++s.RefusedInARow;
    return true;
  }
  s.RefusedInARow = 0;
  return false;
}

void Log(const char* what, std::size_t count, std::size_t transferred) {
  FakeStreams().Log.push_back(std::string(what) + " " + std::to_string(count) + " -> " +
                              std::to_string(transferred));
}

}  // namespace

TFakeStreams& FakeStreams() {
  static TFakeStreams streams;
  return streams;
}

void InitializePlatform() {}

THandle StdInputHandle() {
  return KInput;
}
THandle StdOutputHandle() {
  return KOutput;
}
THandle StdErrorHandle() {
  return KError;
}

TIOResult ReadHandle(THandle handle, void* buffer, std::size_t count) {
  TFakeStreams& s = FakeStreams();
  if (handle != KInput) return {0, TIOStatus::Failed};
  if (NotReady()) return {0, TIOStatus::WouldBlock};
  const std::size_t n = std::min(PieceLimit(count), s.Input.size() - s.InputPosition);
  std::memcpy(buffer, s.Input.data() + s.InputPosition, n);
  s.InputPosition += n;
  Log("read", count, n);
  return {n, TIOStatus::Done};
}

TIOResult WriteHandle(THandle handle, const void* buffer, std::size_t count) {
  if (handle != KOutput) return {0, TIOStatus::Failed};
  if (NotReady()) return {0, TIOStatus::WouldBlock};
  const std::size_t n = PieceLimit(count);
  FakeStreams().Output.append(static_cast<const char*>(buffer), n);
  Log("write", count, n);
  return {n, TIOStatus::Done};
}

void WaitForHandle(THandle, TWaitFor what) {
  FakeStreams().Log.emplace_back(what == TWaitFor::Reading ? "wait read" : "wait write");
}

int LastOSError() {
  return 0;
}

bool StdInputIsTerminal() {
  return false;
}

THandleType QueryHandleType(THandle) {
  return THandleType::PipeOrFile;
}

std::string EncodeForOutput(std::string_view text, THandleType) {
  return std::string(text);
}

std::string UserDecimalSeparator() {
  return FakeStreams().DecimalSeparator;
}
