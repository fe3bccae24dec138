#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "exceptions.h"
#include "json_string.h"

enum class TJSONKind : std::uint8_t { Object, Array, String, Number, True, False, Null };

// A value of a parsed payload, as a span of the payload's bytes: for a string the content
// between its quotation marks, for anything else the whole value.
struct TJSONValue {
  TJSONKind Kind;
  std::size_t Begin;
  std::size_t End;
  TStringForm Form = TStringForm::Irregular;  // for a string
};

// A member of the root object: its name as string content, and its value.
struct TJSONMember {
  std::size_t NameBegin;
  std::size_t NameEnd;
  TJSONValue Value;
};

enum class TParseStatus : std::uint8_t { Document, NoDocument, Error };

struct TParseResult {
  TParseStatus Status = TParseStatus::NoDocument;
  TJSONValue Root{TJSONKind::Null, 0, 0};  // when Status is Document
  std::vector<TJSONMember> Members;        // the root object's members, in document order
  TErrorCode Error = TErrorCode::None;     // when Status is Error: one of the three UTF8 errors
  std::size_t ErrorPosition = 0;           // 0-based byte offset in the payload
  std::uint32_t SequenceLength = 0;        // for UTF8BadContinuation
};

// Reads payload as one strict JSON value (RFC 8259), after an optional byte-order mark that
// is followed by at least one byte, in one pass that records the root object's members.
// Decodes UTF-8 at every character it reaches; no recursion, memory proportional to the
// nesting depth.
TParseResult ParseJSON(std::string_view payload);
// Whether ParseJSON reads payload as a document; it records nothing, so allocates nothing for a
// shallow one.
bool IsJSONDocument(std::string_view payload);

// The document of one payload: it refers to the payload's bytes and lives no longer than they.
class TJSONDocument {
 public:
  TJSONDocument(std::string_view payload, TParseResult parsed)
      : FPayload(payload), FParsed(std::move(parsed)) {}

  bool IsObject() const { return FParsed.Root.Kind == TJSONKind::Object; }
  // The value of the root object's first member whose name, escapes resolved, is exactly name.
  std::optional<TJSONValue> Find(std::string_view name) const;
  std::string_view Text(const TJSONValue& value) const {
    return FPayload.substr(value.Begin, value.End - value.Begin);
  }

 private:
  std::string_view FPayload;
  TParseResult FParsed;
};
