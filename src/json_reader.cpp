#include "json_reader.h"

#include <vector>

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

class TReader {
 public:
  explicit TReader(std::string_view payload)
      : FData(reinterpret_cast<const std::uint8_t*>(payload.data())), FSize(payload.size()) {}

  TParseResult Parse();

 private:
  // The parse stops at pos: a non-ASCII character there is still decoded, so malformed UTF-8
  // that the reader reached is reported rather than hidden behind "no document".
  bool Fail(std::size_t pos) {
    if (pos < FSize && FData[pos] >= 0x80) {
      const TUTF8Char c = DecodeUTF8(FData, FSize, pos);
      if (c.Error != TErrorCode::None) SetError(c);
    }
    return false;
  }
  void SetError(const TUTF8Char& c) {
    FError = c.Error;
    FErrorPos = c.ErrorPos;
    FSequenceLength = c.SeqLength;
  }
  void SkipWhitespace() {
    while (FPos < FSize && IsWhitespace(FData[FPos])) ++FPos;
  }
  bool At(std::uint8_t b) const { return FPos < FSize && FData[FPos] == b; }
  bool ParseString();
  bool ParseMemberName();
  bool ParseNumber();
  bool ParseLiteral(std::string_view word);

  const std::uint8_t* FData;
  std::size_t FSize;
  std::size_t FPos = 0;
  TErrorCode FError = TErrorCode::None;
  std::size_t FErrorPos = 0;
  std::uint32_t FSequenceLength = 0;
};

// At an opening quotation mark; leaves FPos after the closing one.
bool TReader::ParseString() {
  ++FPos;
  const std::uint8_t* end = FData + FSize;
  for (;;) {
    FPos = std::size_t(FindStringSpecial(FData + FPos, end) - FData);
    if (FPos >= FSize) return false;
    const std::uint8_t b = FData[FPos];
    if (b == '"') {
      ++FPos;
      return true;
    }
    if (b == '\\') {
      if (FPos + 1 >= FSize) return false;
      switch (FData[FPos + 1]) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
          FPos += 2;
          continue;
        case 'u':
          for (std::size_t i = 2; i < 6; ++i) {
            if (FPos + i >= FSize || !IsHexDigit(FData[FPos + i])) return Fail(FPos + i);
          }
          FPos += 6;
          continue;
        default:
          return Fail(FPos + 1);
      }
    }
    if (b < 0x80) return false;  // a raw control character
    const TUTF8Char c = DecodeUTF8(FData, FSize, FPos);
    if (c.Error != TErrorCode::None) {
      SetError(c);
      return false;
    }
    // An overlong form of a character that must be escaped is not let through in disguise.
    if (c.Value < 0x20 || c.Value == '"' || c.Value == '\\') return false;
    FPos += c.Size;
  }
}

// Before a member: its name and the colon after it.
bool TReader::ParseMemberName() {
  SkipWhitespace();
  if (!At('"')) return Fail(FPos);
  if (!ParseString()) return false;
  SkipWhitespace();
  if (!At(':')) return Fail(FPos);
  ++FPos;
  return true;
}

bool TReader::ParseNumber() {
  if (At('-')) ++FPos;
  if (At('0')) {
    ++FPos;
  } else if (FPos < FSize && IsDigit(FData[FPos])) {
    while (FPos < FSize && IsDigit(FData[FPos])) ++FPos;
  } else {
    return Fail(FPos);
  }
  if (At('.')) {
    ++FPos;
    if (!(FPos < FSize && IsDigit(FData[FPos]))) return Fail(FPos);
    while (FPos < FSize && IsDigit(FData[FPos])) ++FPos;
  }
  if (At('e') || At('E')) {
    ++FPos;
    if (At('+') || At('-')) ++FPos;
    if (!(FPos < FSize && IsDigit(FData[FPos]))) return Fail(FPos);
    while (FPos < FSize && IsDigit(FData[FPos])) ++FPos;
  }
  return true;
}

bool TReader::ParseLiteral(std::string_view word) {
  for (char c : word) {
    if (!At(std::uint8_t(c))) return Fail(FPos);
    ++FPos;
  }
  return true;
}

TParseResult TReader::Parse() {
  // Skipped only when something follows it: a lone mark is left to be read as a character.
  if (FSize > 3 && FData[0] == 0xEF && FData[1] == 0xBB && FData[2] == 0xBF) FPos = 3;

  std::vector<bool> inObject;  // one entry per open container
  TJSONValue root{TJSONKind::Null, 0, 0};
  bool ok = true;

  while (ok) {
    // A value starts here.
    SkipWhitespace();
    const std::size_t start = FPos;
    if (FPos >= FSize) {
      ok = false;
      break;
    }
    const TJSONKind kind = KindOf(FData[FPos]);
    switch (kind) {
      case TJSONKind::Object:
      case TJSONKind::Array:
        break;
      case TJSONKind::String:
        ok = ParseString();
        break;
      case TJSONKind::True:
        ok = ParseLiteral("true");
        break;
      case TJSONKind::False:
        ok = ParseLiteral("false");
        break;
      case TJSONKind::Null:
        ok = ParseLiteral("null");
        break;
      case TJSONKind::Number:
        ok = (FData[FPos] == '-' || IsDigit(FData[FPos])) ? ParseNumber() : Fail(FPos);
        break;
    }
    if (!ok) break;
    if (inObject.empty()) root = {kind, start, FPos};

    bool needValue = false;
    if (kind == TJSONKind::Object || kind == TJSONKind::Array) {
      ++FPos;
      SkipWhitespace();
      const std::uint8_t close = kind == TJSONKind::Object ? '}' : ']';
      if (At(close)) {
        ++FPos;
      } else {
        inObject.push_back(kind == TJSONKind::Object);
        if (kind == TJSONKind::Object && !(ok = ParseMemberName())) break;
        needValue = true;
      }
    }
    // A value is complete: close containers until one wants another value.
    while (!needValue) {
      if (inObject.empty()) break;
      SkipWhitespace();
      const bool object = inObject.back();
      if (At(',')) {
        ++FPos;
        if (object && !(ok = ParseMemberName())) break;
        needValue = true;
      } else if (At(object ? '}' : ']')) {
        ++FPos;
        inObject.pop_back();
      } else {
        ok = Fail(FPos);
        break;
      }
    }
    if (!ok || needValue) continue;
    // The top-level value is complete.
    if (root.Kind == TJSONKind::Object || root.Kind == TJSONKind::Array) root.End = FPos;
    SkipWhitespace();
    if (FPos < FSize) ok = Fail(FPos);
    break;
  }

  if (FError != TErrorCode::None) {
    return {TParseStatus::Error, root, FError, FErrorPos, FSequenceLength};
  }
  if (!ok) return {TParseStatus::NoDocument, root, TErrorCode::None, 0, 0};
  if (root.Kind == TJSONKind::String) root = {root.Kind, root.Begin + 1, root.End - 1};
  return {TParseStatus::Document, root, TErrorCode::None, 0, 0};
}

// Scanning of text the reader has accepted: no checks are needed, only the ends of values.
class TScanner {
 public:
  TScanner(std::string_view payload, std::size_t pos)
      : FData(reinterpret_cast<const std::uint8_t*>(payload.data())),
        FEnd(FData + payload.size()),
        FPos(pos) {}

  void SkipWhitespace() {
    while (IsWhitespace(FData[FPos])) ++FPos;
  }
  std::uint8_t Peek() const { return FData[FPos]; }
  void Advance() { ++FPos; }
  std::size_t Position() const { return FPos; }

  // At an opening quotation mark; leaves the position after the closing one.
  void SkipString() {
    ++FPos;
    for (;;) {
      // Accepted content holds a quotation mark only as its end or escaped.
      const std::uint8_t* p = FindQuoteOrBackslash(FData + FPos, FEnd);
      FPos = std::size_t(p - FData);
      if (*p == '"') {
        ++FPos;
        return;
      }
      FPos += 2;
    }
  }

  // Leaves the position just after the value that starts here.
  void SkipValue() {
    const std::uint8_t first = Peek();
    if (first == '"') {
      SkipString();
      return;
    }
    if (first != '{' && first != '[') {
      while (FData + FPos < FEnd && !IsWhitespace(Peek()) && Peek() != ',' && Peek() != '}' &&
             Peek() != ']') {
        ++FPos;
      }
      return;
    }
    std::size_t depth = 0;
    do {
      const std::uint8_t b = Peek();
      if (b == '"') {
        SkipString();
        continue;
      }
      if (b == '{' || b == '[') ++depth;
      if (b == '}' || b == ']') --depth;
      ++FPos;
    } while (depth != 0);
  }

 private:
  const std::uint8_t* FData;
  const std::uint8_t* FEnd;
  std::size_t FPos;
};

}  // namespace

TParseResult ParseJSON(std::string_view payload) {
  return TReader(payload).Parse();
}

std::optional<TJSONValue> FindMember(std::string_view payload, const TJSONValue& object,
                                     std::string_view name) {
  TScanner scan(payload, object.Begin + 1);
  scan.SkipWhitespace();
  if (scan.Peek() == '}') return std::nullopt;
  for (;;) {
    const std::size_t nameBegin = scan.Position() + 1;
    scan.SkipString();
    const std::size_t nameEnd = scan.Position() - 1;
    scan.SkipWhitespace();
    scan.Advance();  // the colon
    scan.SkipWhitespace();
    const std::size_t valueBegin = scan.Position();
    const TJSONKind kind = KindOf(scan.Peek());
    scan.SkipValue();
    if (StringContentEquals(payload.substr(nameBegin, nameEnd - nameBegin), name)) {
      if (kind == TJSONKind::String) return TJSONValue{kind, valueBegin + 1, scan.Position() - 1};
      return TJSONValue{kind, valueBegin, scan.Position()};
    }
    scan.SkipWhitespace();
    if (scan.Peek() == '}') return std::nullopt;
    scan.Advance();  // the comma
    scan.SkipWhitespace();
  }
}
