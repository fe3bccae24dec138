// The whole listener over a byte stream delivered in pieces the fuzzer chooses: the output,
// and the error that ends it, are the same as when the stream is read whole.
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include "exceptions.h"
#include "fake_platform.h"
#include "frame_length.h"
#include "native_messaging_host.h"
#include "pieces.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

// Everything the host writes for the stream, the error line included.
std::string Run(const std::uint8_t* data, std::size_t size, std::vector<std::size_t> pieces,
                std::size_t wouldBlock) {
  TFakeStreams& s = FakeStreams();
  s = TFakeStreams{};
  s.Input.assign(reinterpret_cast<const char*>(data), size);
  s.Pieces = std::move(pieces);
  s.WouldBlockBeforeEach = wouldBlock;
  TNativeMessagingHost::Initialize();
  std::string ending;
  try {
    TNativeMessagingHost::Listen();
  } catch (const Exception& error) {
    ending = std::string(error.ClassName()) + ": " + error.Message();
  }
  TNativeMessagingHost::Finalize();
  Require(s.InputPosition <= size);
  return s.Output + "\n" + ending;
}

// Whether every declared length is small enough to allocate here; a huge one only tests the
// allocator, which the end-to-end tests cover.
bool LengthsAreSmall(const std::uint8_t* data, std::size_t size) {
  for (std::size_t pos = 0; pos + 4 <= size;) {
    const auto length = std::int32_t(DecodeFrameLength(data + pos));
    pos += 4;
    if (length > (1 << 20)) return false;
    if (length > 0) pos += std::size_t(length);
  }
  return true;
}

}  // namespace

// The first byte says how many of the next bytes are piece sizes (1 to 256 each), its low four
// bits, and how often each request finds its handle not ready, the next two; the rest is the
// stream.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  TPiecedInput input = PiecedInput(data, size);
  std::vector<std::size_t>& pieces = input.Pieces;
  if (pieces.empty()) pieces.push_back(1);
  const auto* stream = reinterpret_cast<const std::uint8_t*>(input.Rest.data());
  const std::size_t streamSize = input.Rest.size();
  if (!LengthsAreSmall(stream, streamSize)) return 0;

  const std::string whole = Run(stream, streamSize, {}, 0);
  const std::string inPieces = Run(stream, streamSize, pieces, (data[0] >> 4) & 3);
  Require(whole == inPieces);
  return 0;
}
