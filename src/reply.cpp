#include "reply.h"

#include "json_string.h"
#include "number_text.h"

static_assert(KReplyPrefix.size() + KReplySuffix.size() == 12);

std::string TReply::Text() const {
  std::string text;
  text.reserve(Size());
  text.append(KReplyPrefix).append(FBody).append(KReplySuffix);
  return text;
}

TErrorCode BuildReply(char* payload, const TJSONValue& value, std::string_view separator,
                      TReply& reply) {
  char* const text = payload + value.Begin;
  const std::size_t size = value.End - value.Begin;
  reply.FStorage.clear();
  switch (value.Kind) {
    case TJSONKind::String:
      reply.FBody = {text, value.Form == TStringForm::Verbatim
                               ? size
                               : EscapeStringContentInPlace(text, std::string_view(text, size),
                                                            value.Form == TStringForm::Escapes)};
      return TErrorCode::None;
    case TJSONKind::Number: {
      std::string number;
      if (const TErrorCode error = AppendNumberText(number, {text, size}, separator);
          error != TErrorCode::None) {
        return error;
      }
      AppendEscapedText(reply.FStorage, number);
      reply.FBody = reply.FStorage;
      return TErrorCode::None;
    }
    case TJSONKind::True:
    case TJSONKind::False:
    case TJSONKind::Null:
      reply.FBody = {text, size};
      return TErrorCode::None;
    case TJSONKind::Object:
    case TJSONKind::Array:
      break;
  }
  reply.FBody = {};
  return TErrorCode::None;
}
