#include "native_messaging_host.h"

#include "exceptions.h"
#include "format_settings.h"
#include "frame_length.h"
#include "json_reader.h"
#include "reply.h"

namespace {

// Replies still held for output go out however the listener ends, before any error line.
class TFlushOnExit {
 public:
  explicit TFlushOnExit(TOutputStream& output) : FOutput(output) {}
  ~TFlushOnExit() { FOutput.Flush(); }
  TFlushOnExit(const TFlushOnExit&) = delete;
  TFlushOnExit& operator=(const TFlushOnExit&) = delete;

 private:
  TOutputStream& FOutput;
};

}  // namespace

std::optional<TInputStream> TNativeMessagingHost::FInput;
std::optional<TOutputStream> TNativeMessagingHost::FOutput;

void TNativeMessagingHost::Initialize() {
  FInput.emplace(StdInputHandle());
  FOutput.emplace(StdOutputHandle());
}

void TNativeMessagingHost::Finalize() {
  FOutput.reset();
  FInput.reset();
}

bool TNativeMessagingHost::ReadFully(char* buffer, std::size_t count) {
  // A pipe may deliver a frame in pieces; a single read would cut it and lose the framing.
  for (;;) {
    const std::size_t taken = FInput->Take(buffer, count);
    buffer += taken;
    count -= taken;
    if (count == 0) return true;
    // The browser may be waiting for these replies before it sends more.
    FOutput->Flush();
    if (count < TInputStream::KBlockSize) {
      if (!FInput->Refill()) return false;
      continue;
    }
    // A large payload is read straight into its own storage, without a second copy.
    const std::size_t n = FInput->ReadStraight(buffer, count);
    if (n == 0) return false;
    buffer += n;
    count -= n;
  }
}

std::optional<std::int32_t> TNativeMessagingHost::ReadLength() {
  unsigned char bytes[4];
  if (!ReadFully(reinterpret_cast<char*>(bytes), sizeof bytes)) return std::nullopt;
  return std::int32_t(DecodeFrameLength(bytes));
}

std::optional<TByteString> TNativeMessagingHost::ReadMessage(std::int32_t length) {
  TByteString payload = TByteString::Allocate(length);
  if (!ReadFully(payload.Data(), payload.Size())) return std::nullopt;
  return payload;
}

void TNativeMessagingHost::WriteMessage(const TReply& reply) {
  const std::array<char, 4> length = EncodeFrameLength(std::uint32_t(reply.Size()));
  FOutput->Write({length.data(), length.size()});
  FOutput->Write(KReplyPrefix);
  FOutput->Write(reply.Body());
  FOutput->Write(KReplySuffix);
}

void TNativeMessagingHost::Answer(TByteString& payload) {
  TParseResult parsed = ParseJSON(payload.View());
  if (parsed.Status == TParseStatus::Error) {
    RaiseError(parsed.Error,
               TErrorArguments::OfPosition(parsed.ErrorPosition, parsed.SequenceLength));
  }
  if (parsed.Status == TParseStatus::NoDocument) return;
  const TJSONDocument document(payload.View(), std::move(parsed));
  if (!document.IsObject()) return;
  const std::optional<TJSONValue> text = document.Find("text");
  if (!text) return;
  TReply reply;
  if (const TErrorCode error = BuildReply(payload.Data(), *text, DecimalSeparator(), reply);
      error != TErrorCode::None) {
    RaiseError(error, TErrorArguments::OfLiteral(document.Text(*text)));
  }
  WriteMessage(reply);
}

void TNativeMessagingHost::Listen() {
  const TFlushOnExit flush(*FOutput);
  for (;;) {
    const std::optional<std::int32_t> length = ReadLength();
    if (!length) return;
    if (*length <= 0) continue;
    std::optional<TByteString> payload = ReadMessage(*length);
    if (!payload) return;
    Answer(*payload);
  }
}
