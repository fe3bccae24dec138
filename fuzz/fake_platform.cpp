#include "fake_platform.h"

#include <algorithm>
#include <cstring>

#include "platform.h"

namespace {

constexpr THandle KInput = 0;
constexpr THandle KOutput = 1;

std::size_t PieceLimit(std::size_t count) {
  TFakeStreams& s = FakeStreams();
  if (s.Pieces.empty()) return count;
  const std::size_t piece = s.Pieces[s.NextPiece++ % s.Pieces.size()];
  return std::min(count, piece);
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
  return 2;
}

std::size_t ReadHandle(THandle handle, void* buffer, std::size_t count) {
  TFakeStreams& s = FakeStreams();
  if (handle != KInput) return 0;
  const std::size_t n = std::min(PieceLimit(count), s.InputSize - s.InputPosition);
  if (n != 0) std::memcpy(buffer, s.Input + s.InputPosition, n);
  s.InputPosition += n;
  return n;
}

std::size_t WriteHandle(THandle handle, const void* buffer, std::size_t count) {
  if (handle != KOutput) return 0;
  const std::size_t n = PieceLimit(count);
  FakeStreams().Output.append(static_cast<const char*>(buffer), n);
  return n;
}

int LastOSError() {
  return 0;
}

THandleType QueryHandleType(THandle) {
  return THandleType::PipeOrFile;
}

std::string EncodeForOutput(std::string_view text, THandleType) {
  return std::string(text);
}

std::string UserDecimalSeparator() {
  return ".";
}
