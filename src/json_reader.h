#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "exceptions.h"

enum class TJSONKind : std::uint8_t { Object, Array, String, Number, True, False, Null };

// A value of a parsed payload, as a span of the payload's bytes: for a string the content
// between its quotation marks, for anything else the whole value.
struct TJSONValue {
  TJSONKind Kind;
  std::size_t Begin;
  std::size_t End;
};

enum class TParseStatus : std::uint8_t { Document, NoDocument, Error };

struct TParseResult {
  TParseStatus Status;
  TJSONValue Root;               // when Status is Document
  TErrorCode Error;              // when Status is Error: one of the three UTF8 errors
  std::size_t ErrorPosition;     // 0-based byte offset in the payload
  std::uint32_t SequenceLength;  // for UTF8BadContinuation
};

// Reads payload as one strict JSON value (RFC 8259), after an optional byte-order mark that
// is followed by at least one byte. Decodes UTF-8 at every character it reaches; no recursion,
// memory proportional to the nesting depth.
TParseResult ParseJSON(std::string_view payload);

// The first member of object (a value ParseJSON accepted in payload) whose name, escapes
// resolved, is exactly name.
std::optional<TJSONValue> FindMember(std::string_view payload, const TJSONValue& object,
                                     std::string_view name);

// The document of one payload: it refers to the payload's bytes and lives no longer than they.
class TJSONDocument {
 public:
  TJSONDocument(std::string_view payload, const TJSONValue& root)
      : FPayload(payload), FRoot(root) {}
  bool IsObject() const { return FRoot.Kind == TJSONKind::Object; }
  std::optional<TJSONValue> Find(std::string_view name) const {
    return FindMember(FPayload, FRoot, name);
  }
  std::string_view Text(const TJSONValue& value) const {
    return FPayload.substr(value.Begin, value.End - value.Begin);
  }

 private:
  std::string_view FPayload;
  TJSONValue FRoot;
};
