#include "reply.h"

#include "json_string.h"
#include "number_text.h"

namespace {

constexpr std::size_t KSlot = KReplyTemplate.find("%s");
constexpr std::string_view KPrefix = KReplyTemplate.substr(0, KSlot);
constexpr std::string_view KSuffix = KReplyTemplate.substr(KSlot + 2);
static_assert(KPrefix.size() + KSuffix.size() == 12);

}  // namespace

std::optional<std::string_view> BuildStringReplyInPlace(char* payload, const TJSONValue& value) {
  if (value.Kind != TJSONKind::String || value.Begin < KPrefix.size()) return std::nullopt;
  // The content ends at its closing quotation mark, which the object's closing brace follows:
  // the suffix fits, as the escaped content is no longer than the content.
  const std::string_view content(payload + value.Begin, value.End - value.Begin);
  KPrefix.copy(payload, KPrefix.size());
  const std::size_t written = EscapeStringContentInPlace(payload + KPrefix.size(), content);
  KSuffix.copy(payload + KPrefix.size() + written, KSuffix.size());
  return std::string_view(payload, KPrefix.size() + written + KSuffix.size());
}

TErrorCode BuildReply(const TJSONDocument& document, const TJSONValue& value,
                      std::string_view separator, std::string& reply) {
  const std::string_view text = document.Text(value);
  reply.clear();
  // Sized for the common case, where the content comes back as long as it went in.
  reply.reserve(KPrefix.size() + text.size() + KSuffix.size() + 32);
  reply += KPrefix;
  switch (value.Kind) {
    case TJSONKind::String:
      AppendEscapedStringContent(reply, text);
      break;
    case TJSONKind::Number: {
      std::string number;
      if (const TErrorCode error = AppendNumberText(number, text, separator);
          error != TErrorCode::None) {
        return error;
      }
      AppendEscapedText(reply, number);
      break;
    }
    case TJSONKind::True:
    case TJSONKind::False:
    case TJSONKind::Null:
      reply += text;
      break;
    case TJSONKind::Object:
    case TJSONKind::Array:
      break;
  }
  reply += KSuffix;
  return TErrorCode::None;
}
