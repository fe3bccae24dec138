#include "json_reader.h"

#include "json_string.h"
#include "utf8.h"

namespace {

bool IsWhitespace(std::uint8_t b) {
  return b == ' ' || b == '\t' || b == '\n' || b == '\r';
}
bool IsDigit(std::uint8_t b) {
  return b >= '0' && b <= '9';
}

// The kind of the value that starts with this byte; anything else is tried as a number.
TJSONKind KindOf(std::uint8_t first) {
  switch (first) {
    case '{':
      return TJSONKind::Object;
    case '[':
      return TJSONKind::Array;
    case '"':
      return TJSONKind::String;
    case 't':
      return TJSONKind::True;
    case 'f':
      return TJSONKind::False;
    case 'n':
      return TJSONKind::Null;
    default:
      return TJSONKind::Number;
  }
}

// The open containers, innermost last, one bit each (object or array): a word holds the first
// 64 levels, so that only deep nesting takes memory.
class TNesting {
 public:
  std::size_t Depth() const { return FDepth; }
  // Whether the innermost open container is an object (Depth() >= 1).
  bool InObject() const {
    const std::size_t level = FDepth - 1;
    const std::uint64_t word = level < 64 ? FFirst : FDeeper[level / 64 - 1];
    return (word >> (level % 64) & 1) != 0;
  }
  void Push(bool object) {
    const std::size_t level = FDepth++;
    if (level >= 64 && level % 64 == 0) FDeeper.push_back(0);
    std::uint64_t& word = level < 64 ? FFirst : FDeeper[level / 64 - 1];
    const std::uint64_t bit = std::uint64_t(1) << (level % 64);
    word = object ? word | bit : word & ~bit;
  }
  void Pop() {
    --FDepth;
    if (FDepth >= 64 && FDepth % 64 == 0) FDeeper.pop_back();
  }

 private:
  std::size_t FDepth = 0;
  std::uint64_t FFirst = 0;
  std::vector<std::uint64_t> FDeeper;
};

// A parse in a few named states: a value is expected, a value has just ended, or the parse is
// done (accepted or not). Each step returns the next state; a failure rejects at once. A parse
// of a piece that fails leaves FPos where it failed, for the step that called it to reject.
class TReader {
 public:
  explicit TReader(std::string_view payload)
      : FData(reinterpret_cast<const std::uint8_t*>(payload.data())), FSize(payload.size()) {}

  TParseResult Parse();

 private:
  enum class TState : std::uint8_t { ValueExpected, AfterValue, Done };

  TState ReadValue();
  TState ReadAfterValue();
  TState OpenContainer(TJSONKind kind);
  TState ReadMemberName();
  TState Finish();
  void ValueBegins(TJSONKind kind, std::size_t begin);
  TState ValueEnded(TStringForm form = TStringForm::Irregular);

  bool ParseScalar(TJSONKind kind);
  std::optional<TStringForm> ParseString();
  bool ParseNumber();
  bool ParseDigits();
  bool ParseLiteral(std::string_view word);

  // The parse fails at FPos. A non-ASCII character there is still decoded, so that malformed
  // UTF-8 which the reader reached is reported rather than hidden behind "no document".
  TState Reject() {
    if (FPos < FSize && FData[FPos] >= 0x80) {
      const TUTF8Char c = DecodeUTF8(FData, FSize, FPos);
      if (c.Error != TErrorCode::None) {
        FResult.Error = c.Error;
        FResult.ErrorPosition = c.ErrorPos;
        FResult.SequenceLength = c.SeqLength;
      }
    }
    return TState::Done;
  }
  void SkipWhitespace() {
    while (FPos < FSize && IsWhitespace(FData[FPos])) ++FPos;
  }
  bool At(std::uint8_t b) const { return FPos < FSize && FData[FPos] == b; }
  // Whether the value now beginning or ending is a member of the root object.
  bool InRootObject() const { return FNesting.Depth() == 1 && FNesting.InObject(); }
  // The value whose span is being recorded, if any: the root or a member of the root object.
  TJSONValue* Recorded() {
    if (FNesting.Depth() == 0) return &FResult.Root;
    return InRootObject() ? &FResult.Members.back().Value : nullptr;
  }

  const std::uint8_t* FData;
  std::size_t FSize;
  std::size_t FPos = 0;
  TNesting FNesting;
  TParseResult FResult;
};

TParseResult TReader::Parse() {
  // Skipped only when something follows it: a lone mark is left to be read as a character.
  if (FSize > 3 && FData[0] == 0xEF && FData[1] == 0xBB && FData[2] == 0xBF) FPos = 3;
  TState state = TState::ValueExpected;
  while (state != TState::Done) {
    state = state == TState::ValueExpected ? ReadValue() : ReadAfterValue();
  }
  if (FResult.Error != TErrorCode::None) FResult.Status = TParseStatus::Error;
  if (FResult.Status != TParseStatus::Document) FResult.Members.clear();
  return std::move(FResult);
}

TReader::TState TReader::ReadValue() {
  SkipWhitespace();
  if (FPos >= FSize) return Reject();
  const TJSONKind kind = KindOf(FData[FPos]);
  ValueBegins(kind, FPos);
  if (kind == TJSONKind::Object || kind == TJSONKind::Array) return OpenContainer(kind);
  if (kind == TJSONKind::String) {
    const std::optional<TStringForm> form = ParseString();
    return form ? ValueEnded(*form) : Reject();
  }
  return ParseScalar(kind) ? ValueEnded() : Reject();
}

TReader::TState TReader::ReadAfterValue() {
  if (FNesting.Depth() == 0) return Finish();
  SkipWhitespace();
  const bool object = FNesting.InObject();
  if (At(',')) {
    ++FPos;
    return object ? ReadMemberName() : TState::ValueExpected;
  }
  if (!At(object ? '}' : ']')) return Reject();
  ++FPos;
  FNesting.Pop();
  return ValueEnded();
}

// At the opening bracket or brace.
TReader::TState TReader::OpenContainer(TJSONKind kind) {
  const bool object = kind == TJSONKind::Object;
  ++FPos;
  SkipWhitespace();
  if (At(object ? '}' : ']')) {
    ++FPos;
    return ValueEnded();
  }
  FNesting.Push(object);
  return object ? ReadMemberName() : TState::ValueExpected;
}

// Before a member of an object: its name and the colon after it.
TReader::TState TReader::ReadMemberName() {
  SkipWhitespace();
  if (!At('"')) return Reject();
  const std::size_t begin = FPos + 1;
  if (!ParseString()) return Reject();
  if (InRootObject()) {
    // One allocation for the few members a message has, rather than one for each.
    if (FResult.Members.empty()) FResult.Members.reserve(8);
    FResult.Members.push_back({begin, FPos - 1, {TJSONKind::Null, 0, 0}});
  }
  SkipWhitespace();
  if (!At(':')) return Reject();
  ++FPos;
  return TState::ValueExpected;
}

// After the top-level value: only whitespace may follow.
TReader::TState TReader::Finish() {
  SkipWhitespace();
  if (FPos < FSize) return Reject();
  FResult.Status = TParseStatus::Document;
  return TState::Done;
}

void TReader::ValueBegins(TJSONKind kind, std::size_t begin) {
  if (TJSONValue* value = Recorded()) *value = {kind, begin, begin};
}

// A value has ended at FPos, at the depth where it began; form is a string's.
TReader::TState TReader::ValueEnded(TStringForm form) {
  TJSONValue* value = Recorded();
  if (value == nullptr) return TState::AfterValue;
  value->End = FPos;
  if (value->Kind == TJSONKind::String) {
    // The content, between the quotation marks.
    ++value->Begin;
    --value->End;
    value->Form = form;
  }
  return TState::AfterValue;
}

bool TReader::ParseScalar(TJSONKind kind) {
  switch (kind) {
    case TJSONKind::True:
      return ParseLiteral("true");
    case TJSONKind::False:
      return ParseLiteral("false");
    case TJSONKind::Null:
      return ParseLiteral("null");
    case TJSONKind::Number:
      return ParseNumber();
    case TJSONKind::String:
    case TJSONKind::Object:
    case TJSONKind::Array:
      break;
  }
  return false;
}

// At an opening quotation mark; leaves FPos after the closing one, or where the string fails.
// How much of the string its reply must rewrite: the most that any of its escapes and
// characters needs.
std::optional<TStringForm> TReader::ParseString() {
  const TStringScan scan = ScanStringContent(FData + FPos + 1, FData + FSize);
  FPos = std::size_t(scan.Stop - FData);
  if (!scan.Closed) return std::nullopt;
  ++FPos;
  return scan.Form;
}

bool TReader::ParseNumber() {
  if (At('-')) ++FPos;
  if (At('0')) {
    ++FPos;
  } else if (!ParseDigits()) {
    return false;
  }
  if (At('.')) {
    ++FPos;
    if (!ParseDigits()) return false;
  }
  if (At('e') || At('E')) {
    ++FPos;
    if (At('+') || At('-')) ++FPos;
    if (!ParseDigits()) return false;
  }
  return true;
}

// One or more digits.
bool TReader::ParseDigits() {
  if (!(FPos < FSize && IsDigit(FData[FPos]))) return false;
  while (FPos < FSize && IsDigit(FData[FPos])) ++FPos;
  return true;
}

bool TReader::ParseLiteral(std::string_view word) {
  for (const char c : word) {
    if (!At(std::uint8_t(c))) return false;
    ++FPos;
  }
  return true;
}

// The validator's whitespace, one test: it is looked for before every token.
constexpr std::uint64_t KWhitespace = std::uint64_t(1) << ' ' | std::uint64_t(1) << '\t' |
                                      std::uint64_t(1) << '\n' | std::uint64_t(1) << '\r';
bool IsWhitespaceByte(std::uint8_t b) {
  return b <= ' ' && (KWhitespace >> b & 1) != 0;
}

// TReader's grammar for a yes or no alone: nothing recorded and no state between the steps of a
// value, so that a check of every frame (the recorder's log) costs little more than the scan.
class TValidator {
 public:
  explicit TValidator(std::string_view payload)
      : FPos(reinterpret_cast<const std::uint8_t*>(payload.data())), FEnd(FPos + payload.size()) {}

  bool Valid();

 private:
  // What a value's first step did: a scalar or an empty container is whole, a container is open.
  enum class TStep : std::uint8_t { Rejected, Whole, Opened };

  TStep Value();
  bool AfterValue(bool& more);
  bool MemberName();
  bool String();
  bool Number();
  bool Digits();
  bool Literal(std::string_view word);
  void SkipWhitespace() {
    while (FPos < FEnd && IsWhitespaceByte(*FPos)) ++FPos;
  }
  bool At(std::uint8_t b) const { return FPos < FEnd && *FPos == b; }

  const std::uint8_t* FPos;
  const std::uint8_t* FEnd;
  TNesting FNesting;
};

bool TValidator::Valid() {
  // As TReader: a mark is skipped only when something follows it.
  if (FEnd - FPos > 3 && FPos[0] == 0xEF && FPos[1] == 0xBB && FPos[2] == 0xBF) FPos += 3;
  for (;;) {
    const TStep step = Value();
    if (step == TStep::Rejected) return false;
    if (step == TStep::Opened) continue;
    bool more = false;
    if (!AfterValue(more)) return false;
    if (!more) return true;
  }
}

// A value expected: a scalar read whole, or a container opened (an object up to its first
// member's value).
TValidator::TStep TValidator::Value() {
  SkipWhitespace();
  if (FPos >= FEnd) return TStep::Rejected;
  bool read = false;
  switch (*FPos) {
    case '{':
    case '[': {
      const bool object = *FPos == '{';
      ++FPos;
      SkipWhitespace();
      if (At(object ? '}' : ']')) {
        ++FPos;
        return TStep::Whole;
      }
      FNesting.Push(object);
      return !object || MemberName() ? TStep::Opened : TStep::Rejected;
    }
    case '"':
      read = String();
      break;
    case 't':
      read = Literal("true");
      break;
    case 'f':
      read = Literal("false");
      break;
    case 'n':
      read = Literal("null");
      break;
    default:
      read = Number();
      break;
  }
  return read ? TStep::Whole : TStep::Rejected;
}

// After a value: the containers it ends closed, up to a comma (more: another value expected) or
// the end of the root, which only whitespace may follow; false where neither comes.
bool TValidator::AfterValue(bool& more) {
  for (;;) {
    SkipWhitespace();
    if (FNesting.Depth() == 0) {
      more = false;
      return FPos == FEnd;
    }
    const bool object = FNesting.InObject();
    if (At(',')) {
      ++FPos;
      more = true;
      return !object || MemberName();
    }
    if (!At(object ? '}' : ']')) return false;
    ++FPos;
    FNesting.Pop();
  }
}

bool TValidator::MemberName() {
  SkipWhitespace();
  if (!At('"') || !String()) return false;
  SkipWhitespace();
  if (!At(':')) return false;
  ++FPos;
  return true;
}

// At an opening quotation mark; leaves FPos after the closing one.
bool TValidator::String() {
  const TStringScan scan = ScanStringContent(FPos + 1, FEnd);
  if (!scan.Closed) return false;
  FPos = scan.Stop + 1;
  return true;
}

bool TValidator::Number() {
  if (At('-')) ++FPos;
  if (At('0')) {
    ++FPos;
  } else if (!Digits()) {
    return false;
  }
  if (At('.')) {
    ++FPos;
    if (!Digits()) return false;
  }
  if (At('e') || At('E')) {
    ++FPos;
    if (At('+') || At('-')) ++FPos;
    if (!Digits()) return false;
  }
  return true;
}

bool TValidator::Digits() {
  if (!(FPos < FEnd && IsDigit(*FPos))) return false;
  while (FPos < FEnd && IsDigit(*FPos)) ++FPos;
  return true;
}

bool TValidator::Literal(std::string_view word) {
  for (const char c : word) {
    if (!At(std::uint8_t(c))) return false;
    ++FPos;
  }
  return true;
}

}  // namespace

TParseResult ParseJSON(std::string_view payload) {
  return TReader(payload).Parse();
}

// Every step of the check inlined into one function: the recorder checks every frame, and the
// calls between the steps of a small document took a third of its time.
[[gnu::flatten]] bool IsJSONDocument(std::string_view payload) {
  return TValidator(payload).Valid();
}

std::optional<TJSONValue> TJSONDocument::Find(std::string_view name) const {
  for (const TJSONMember& member : FParsed.Members) {
    if (StringContentEquals(FPayload.substr(member.NameBegin, member.NameEnd - member.NameBegin),
                            name)) {
      return member.Value;
    }
  }
  return std::nullopt;
}
