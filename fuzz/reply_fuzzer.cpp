// Any payload through the reader, member lookup and reply: the outcome is a reply, nothing or
// a UTF-8 error, and a reply reads back as an object whose "echo" is the text that went in.
// A string must need no more rewriting than the form the reader gives it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json_reader.h"
#include "json_string.h"
#include "number_text.h"
#include "reply.h"
#include "string_text.h"
#include "utf8.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

bool IsUTF8Error(TErrorCode code) {
  return code == TErrorCode::UTF8BadLeadByte || code == TErrorCode::UTF8NotEnoughBytes ||
         code == TErrorCode::UTF8BadContinuation;
}

// Valid UTF-8 in shortest form, no surrogates.
bool IsValidUTF8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  for (std::size_t i = 0; i < text.size();) {
    const TUTF8Char c = DecodeUTF8(bytes, text.size(), i);
    if (c.Error != TErrorCode::None) return false;
    if (c.Value >= 0xD800 && c.Value <= 0xDFFF) return false;
    std::string shortest;
    AppendUTF8(shortest, c.Value);
    if (shortest != text.substr(i, c.Size)) return false;
    i += c.Size;
  }
  return true;
}

std::u32string Widen(std::string_view ascii) {
  return std::u32string(ascii.begin(), ascii.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view payload(reinterpret_cast<const char*>(data), size);
  TParseResult parsed = ParseJSON(payload);
  Require(IsJSONDocument(payload) == (parsed.Status == TParseStatus::Document));
  if (parsed.Status == TParseStatus::Error) {
    Require(IsUTF8Error(parsed.Error));
    Require(parsed.ErrorPosition < size);
    return 0;
  }
  if (parsed.Status == TParseStatus::NoDocument) return 0;
  const TJSONValue root = parsed.Root;
  Require(root.Begin <= root.End && root.End <= size);
  const TJSONDocument document(payload, std::move(parsed));
  if (!document.IsObject()) return 0;
  const std::optional<TJSONValue> value = document.Find("text");
  if (!value) return 0;
  Require(value->Begin >= root.Begin && value->End <= root.End);
  // A string needs no more rewriting than its form says: escaped apart with every character
  // decoded, it comes out the same.
  if (value->Kind == TJSONKind::String && value->Form != TStringForm::Irregular) {
    std::string escaped;
    AppendEscapedStringContent(escaped, document.Text(*value));
    if (value->Form == TStringForm::Verbatim) Require(escaped == document.Text(*value));
    std::string shortest;
    AppendEscapedStringContent(shortest, document.Text(*value), true);
    Require(shortest == escaped);
  }

  // Over a copy of the payload, which a string's reply overwrites.
  std::string buffer(payload);
  TReply built;
  const TErrorCode error = BuildReply(buffer.data(), *value, ".", built);
  if (error != TErrorCode::None) {
    Require(value->Kind == TJSONKind::Number);
    Require(error == TErrorCode::InvalidInteger || error == TErrorCode::InvalidFloat ||
            error == TErrorCode::FloatOverflow);
    return 0;
  }

  std::size_t lone = 0;
  std::u32string expected;
  const std::string_view text = document.Text(*value);
  switch (value->Kind) {
    case TJSONKind::String:
      expected = StringText(text, lone);
      break;
    case TJSONKind::Number: {
      std::string number;
      Require(AppendNumberText(number, text, ".") == TErrorCode::None);
      expected = Widen(number);
      break;
    }
    case TJSONKind::True:
    case TJSONKind::False:
    case TJSONKind::Null:
      expected = Widen(text);
      break;
    case TJSONKind::Object:
    case TJSONKind::Array:
      break;
  }

  const std::string reply = built.Text();
  Require(IsValidUTF8(reply));
  constexpr std::string_view prefix = "{\"echo\": \"";
  constexpr std::string_view suffix = "\"}";
  Require(reply.size() >= prefix.size() + suffix.size());
  Require(reply.starts_with(prefix) && reply.ends_with(suffix));

  TParseResult back = ParseJSON(reply);
  Require(back.Status == TParseStatus::Document && back.Root.Kind == TJSONKind::Object);
  Require(back.Root.Begin == 0 && back.Root.End == reply.size());
  const TJSONDocument replyDocument(reply, std::move(back));
  const std::optional<TJSONValue> echo = replyDocument.Find("echo");
  Require(echo && echo->Kind == TJSONKind::String);
  // The string runs to the template's closing quotation mark: nothing escaped its content.
  Require(echo->Begin == prefix.size() && echo->End == reply.size() - suffix.size());
  std::size_t loneInReply = 0;
  Require(StringText(replyDocument.Text(*echo), loneInReply) == expected);
  Require(loneInReply == 0);
  return 0;
}
