#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "exceptions.h"
#include "json_reader.h"

// The reply template; %s marks where the echoed text goes as JSON string content.
inline constexpr std::string_view KReplyTemplate = "{\"echo\": \"%s\"}";

// Builds into reply the UTF-8 reply for the display text of value (a value of document), with
// separator as the decimal separator of numbers. Returns the number rule's failure, or None.
TErrorCode BuildReply(const TJSONDocument& document, const TJSONValue& value,
                      std::string_view separator, std::string& reply);

// The same reply for a string value, built over the payload's own bytes (which it overwrites)
// so that a long text needs no second buffer; nothing when the template's text before the
// value does not fit in front of it.
std::optional<std::string_view> BuildStringReplyInPlace(char* payload, const TJSONValue& value);
