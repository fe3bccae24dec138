#include "native_messaging_host.h"

#include "exceptions.h"
#include "format_settings.h"
#include "frame_length.h"
#include "json_reader.h"
#include "reply.h"

namespace {

// The reader's UTF-8 error as its exception, positions in decimal.
[[noreturn]] void RaiseReaderError(const TParseResult& parsed) {
  const std::string position = std::to_string(parsed.ErrorPosition);
  if (parsed.Error == TErrorCode::UTF8BadContinuation) {
    RaiseError(parsed.Error, std::to_string(parsed.SequenceLength), position);
  }
  RaiseError(parsed.Error, position);
}

}  // namespace

std::optional<THandleStream> TNativeMessagingHost::FInput;
std::optional<THandleStream> TNativeMessagingHost::FOutput;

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
  while (count > 0) {
    const std::size_t n = FInput->Read(buffer, count);
    if (n == 0) return false;
    buffer += n;
    count -= n;
  }
  return true;
}

void TNativeMessagingHost::WriteFully(const char* buffer, std::size_t count) {
  // A failed write is ignored; a partial one is completed so the frame is not cut.
  while (count > 0) {
    const std::size_t n = FOutput->Write(buffer, count);
    if (n == 0) return;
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

void TNativeMessagingHost::WriteMessage(std::string_view bytes) {
  const std::array<char, 4> length = EncodeFrameLength(std::uint32_t(bytes.size()));
  WriteFully(length.data(), length.size());
  WriteFully(bytes.data(), bytes.size());
}

void TNativeMessagingHost::Listen() {
  for (;;) {
    const std::optional<std::int32_t> length = ReadLength();
    if (!length) return;
    if (*length <= 0) continue;
    std::optional<TByteString> payload = ReadMessage(*length);
    if (!payload) return;

    const TParseResult parsed = ParseJSON(payload->View());
    if (parsed.Status == TParseStatus::Error) RaiseReaderError(parsed);
    if (parsed.Status == TParseStatus::NoDocument) continue;
    const TJSONDocument document(payload->View(), parsed.Root);
    if (!document.IsObject()) continue;
    const std::optional<TJSONValue> text = document.Find("text");
    if (!text) continue;
    // The payload is not read again, so a text's reply can take its place.
    if (const auto reply = BuildStringReplyInPlace(payload->Data(), *text)) {
      WriteMessage(*reply);
      continue;
    }
    std::string reply;
    if (const TErrorCode error = BuildReply(document, *text, DecimalSeparator(), reply);
        error != TErrorCode::None) {
      RaiseError(error, document.Text(*text));
    }
    WriteMessage(reply);
  }
}
