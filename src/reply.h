#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "exceptions.h"
#include "json_reader.h"

// The reply template; %s marks where the echoed text goes as JSON string content.
inline constexpr std::string_view KReplyTemplate = "{\"echo\": \"%s\"}";
inline constexpr std::string_view KReplyPrefix =
    KReplyTemplate.substr(0, KReplyTemplate.find("%s"));
inline constexpr std::string_view KReplySuffix =
    KReplyTemplate.substr(KReplyTemplate.find("%s") + 2);

// One reply's UTF-8 bytes: the template's prefix, the body (the echoed text as JSON string
// content) and the template's suffix, which follow each other on the way out.
class TReply {
 public:
  TReply() = default;
  TReply(const TReply&) = delete;
  TReply& operator=(const TReply&) = delete;

  std::string_view Body() const { return FBody; }
  std::size_t Size() const { return KReplyPrefix.size() + FBody.size() + KReplySuffix.size(); }
  // The whole reply in one string, for tests and tools.
  std::string Text() const;

 private:
  friend TErrorCode BuildReply(char* payload, const TJSONValue& value, std::string_view separator,
                               TReply& reply);
  std::string_view FBody;
  std::string FStorage;  // the body when it is built apart
};

// Builds the reply to value, a value of the payload, with separator as the decimal separator of
// numbers. A string's body is its own bytes in the payload, rewritten where they stand as far
// as its form asks (the reply form is never longer, so a long text needs no second buffer); a
// number's body is built apart; a literal's is its text. Returns the number rule's failure, or
// None.
TErrorCode BuildReply(char* payload, const TJSONValue& value, std::string_view separator,
                      TReply& reply);
