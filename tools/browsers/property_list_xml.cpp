// The XML form: <plist> around one value of <dict> (<key> then a value, again and again),
// <array>, <string>, <integer>, <real>, <date>, <data>, <true/> and <false/>; comments, the XML
// declaration and the DOCTYPE may stand between elements, and text may hold the five named
// entities, character references and CDATA sections.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "property_list.h"
#include "utf8.h"

namespace {

struct TTag {
  std::string Name;
  bool Closing = false;  // </name>
  bool Empty = false;    // <name/>
};

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Where bytes stop being UTF-8 in its shortest form, or npos.
std::size_t NotUtf8At(std::string_view bytes) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  for (std::size_t at = 0; at < bytes.size();) {
    const TUTF8Char c = DecodeUTF8(data, bytes.size(), at);
    if (c.Error != TErrorCode::None || !IsShortestUTF8(c)) return at;
    at += c.Size;
  }
  return std::string_view::npos;
}

// The number that digits (at least one) write in base 10 or 16; none past 64 bits.
std::optional<std::uint64_t> Digits(std::string_view digits, unsigned base) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    const auto lower = static_cast<char>(c | 0x20);
    const int d = c >= '0' && c <= '9'                         ? c - '0'
                  : base == 16 && lower >= 'a' && lower <= 'f' ? lower - 'a' + 10
                                                               : -1;
    if (d < 0 || value > (UINT64_MAX - static_cast<std::uint64_t>(d)) / base) return std::nullopt;
    value = value * base + static_cast<std::uint64_t>(d);
  }
  return value;
}

class TXmlReader {
 public:
  explicit TXmlReader(std::string_view bytes) : FBytes(bytes) {}
  bool Document(TPlistValue& out);
  std::string Problem;

 private:
  bool Fail(const std::string& why) {
    Problem = "at byte " + std::to_string(FAt) + ": " + why;
    return false;
  }
  bool At(std::string_view text) const { return FBytes.substr(FAt, text.size()) == text; }
  bool SkipPast(std::string_view end, const char* what);
  bool SkipMisc();
  bool Tag(TTag& tag);
  bool Entity(std::string& text);
  bool Content(const TTag& open, std::string& text);
  bool Value(const TTag& open, std::size_t depth, TPlistValue& out);
  bool Scalar(const TTag& open, TPlistValue& out);
  bool Array(std::size_t depth, TPlistValue& out);
  bool Dict(std::size_t depth, TPlistValue& out);

  std::string_view FBytes;
  std::size_t FAt = 0;
  std::size_t FValues = 0;
};

bool TXmlReader::SkipPast(std::string_view end, const char* what) {
  const std::size_t found = FBytes.find(end, FAt);
  if (found == std::string_view::npos) return Fail(std::string("an unclosed ") + what);
  FAt = found + end.size();
  return true;
}

// Whitespace, comments, processing instructions (the XML declaration) and the DOCTYPE.
bool TXmlReader::SkipMisc() {
  for (;;) {
    while (FAt < FBytes.size() && IsSpace(FBytes[FAt])) ++FAt;
    if (At("<!--")) {
      if (!SkipPast("-->", "comment")) return false;
    } else if (At("<?")) {
      if (!SkipPast("?>", "processing instruction")) return false;
    } else if (At("<!DOCTYPE")) {
      const std::size_t close = FBytes.find('>', FAt);
      const std::size_t subset = FBytes.find('[', FAt);
      if (subset < close && !SkipPast("]", "DOCTYPE")) return false;
      if (!SkipPast(">", "DOCTYPE")) return false;
    } else {
      return true;
    }
  }
}

// A start, end or empty tag at FAt; its attributes are passed over.
bool TXmlReader::Tag(TTag& tag) {
  if (!At("<"))
    return Fail(FAt < FBytes.size() ? "text where an element was expected"
                                    : "the file ends where an element was expected");
  ++FAt;
  tag = TTag{};
  if (At("/")) {
    tag.Closing = true;
    ++FAt;
  }
  const std::size_t start = FAt;
  while (FAt < FBytes.size() && !IsSpace(FBytes[FAt]) && FBytes[FAt] != '/' && FBytes[FAt] != '>')
    ++FAt;
  tag.Name = FBytes.substr(start, FAt - start);
  char quote = 0;
  for (; FAt < FBytes.size(); ++FAt) {
    const char c = FBytes[FAt];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      tag.Empty = FBytes[FAt - 1] == '/';
      ++FAt;
      return !tag.Name.empty() || Fail("an element without a name");
    }
  }
  return Fail("an unclosed tag <" + tag.Name);
}

// An entity or character reference at FAt ('&'), decoded onto text.
bool TXmlReader::Entity(std::string& text) {
  const std::size_t end = FBytes.find(';', FAt);
  if (end == std::string_view::npos || end - FAt > 12) return Fail("a bare & in text");
  const std::string_view name = FBytes.substr(FAt + 1, end - FAt - 1);
  static const std::pair<std::string_view, char> named[] = {
      {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
  for (const auto& [entity, c] : named) {
    if (name == entity) {
      text += c;
      FAt = end + 1;
      return true;
    }
  }
  const std::optional<std::uint64_t> code = name.substr(0, 2) == "#x"  ? Digits(name.substr(2), 16)
                                            : name.substr(0, 1) == "#" ? Digits(name.substr(1), 10)
                                                                       : std::nullopt;
  if (!code || *code == 0 || *code > 0x10FFFF || (*code >= 0xD800 && *code < 0xE000))
    return Fail("an unknown entity &" + std::string(name) + ";");
  AppendUTF8(text, static_cast<std::uint32_t>(*code));
  FAt = end + 1;
  return true;
}

// The text of open up to its end tag, decoded; no element may stand inside.
bool TXmlReader::Content(const TTag& open, std::string& text) {
  if (open.Empty) return true;
  while (FAt < FBytes.size()) {
    const char c = FBytes[FAt];
    if (c == '&') {
      if (!Entity(text)) return false;
    } else if (At("<![CDATA[")) {
      const std::size_t start = FAt + 9;
      if (!SkipPast("]]>", "CDATA section")) return false;
      text += FBytes.substr(start, FAt - 3 - start);
    } else if (At("<!--")) {
      if (!SkipPast("-->", "comment")) return false;
    } else if (c == '<') {
      TTag close;
      if (!Tag(close)) return false;
      if (!close.Closing || close.Name != open.Name)
        return Fail("<" + close.Name + "> inside <" + open.Name + ">");
      return true;
    } else {
      text += c;
      ++FAt;
    }
  }
  return Fail("the file ends inside <" + open.Name + ">");
}

// An <integer>'s text: a sign, then decimal digits or 0x and hex digits, spaces around.
std::optional<std::int64_t> Integer(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  const bool negative = !text.empty() && text.front() == '-';
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  const bool hex = text.substr(0, 2) == "0x" || text.substr(0, 2) == "0X";
  const std::optional<std::uint64_t> value = Digits(text.substr(hex ? 2 : 0), hex ? 16 : 10);
  const std::uint64_t most = std::uint64_t(INT64_MAX) + (negative ? 1 : 0);
  if (!value || *value > most) return std::nullopt;
  return negative ? static_cast<std::int64_t>(0 - *value) : static_cast<std::int64_t>(*value);
}

bool TXmlReader::Value(const TTag& open, std::size_t depth, TPlistValue& out) {
  if (open.Closing) return Fail("</" + open.Name + "> where a value was expected");
  if (depth > KPlistDepth) return Fail("nested more than " + std::to_string(KPlistDepth) + " deep");
  if (++FValues > KPlistValues)
    return Fail("more than " + std::to_string(KPlistValues) + " values");
  if (open.Name == "array") {
    out.Kind = TPlistKind::Array;
    return open.Empty || Array(depth, out);
  }
  if (open.Name == "dict") {
    out.Kind = TPlistKind::Dict;
    return open.Empty || Dict(depth, out);
  }
  return Scalar(open, out);
}

bool TXmlReader::Scalar(const TTag& open, TPlistValue& out) {
  static const std::pair<std::string_view, TPlistKind> kinds[] = {
      {"string", TPlistKind::String}, {"integer", TPlistKind::Integer},
      {"real", TPlistKind::Real},     {"date", TPlistKind::Date},
      {"data", TPlistKind::Data},     {"true", TPlistKind::Boolean},
      {"false", TPlistKind::Boolean}};
  const auto* kind = std::find_if(std::begin(kinds), std::end(kinds),
                                  [&](const auto& k) { return k.first == open.Name; });
  if (kind == std::end(kinds)) return Fail("an unknown element <" + open.Name + ">");
  out.Kind = kind->second;
  std::string text;
  if (!Content(open, text)) return false;
  if (out.Kind == TPlistKind::Boolean) {
    out.Boolean = open.Name == "true";
    if (text.find_first_not_of(" \t\r\n") != std::string::npos)
      return Fail("text inside <" + open.Name + "/>");
  } else if (out.Kind == TPlistKind::Integer) {
    const std::optional<std::int64_t> value = Integer(text);
    if (!value) return Fail("an <integer> that is not one: " + text.substr(0, 40));
    out.Integer = *value;
  } else if (out.Kind == TPlistKind::String) {
    out.Text = std::move(text);
  }
  return true;
}

bool TXmlReader::Array(std::size_t depth, TPlistValue& out) {
  for (;;) {
    TTag tag;
    if (!SkipMisc() || !Tag(tag)) return false;
    if (tag.Closing && tag.Name == "array") return true;
    out.Items.emplace_back();
    if (!Value(tag, depth + 1, out.Items.back())) return false;
  }
}

bool TXmlReader::Dict(std::size_t depth, TPlistValue& out) {
  for (;;) {
    TTag tag;
    if (!SkipMisc() || !Tag(tag)) return false;
    if (tag.Closing && tag.Name == "dict") return true;
    if (tag.Closing || tag.Name != "key")
      return Fail("<" + tag.Name + "> where a <key> was expected");
    std::string key;
    if (!Content(tag, key)) return false;
    TTag value;
    if (!SkipMisc() || !Tag(value)) return false;
    if (value.Closing && value.Name == "dict") return Fail("a <key> without a value");
    out.Keys.push_back(std::move(key));
    out.Items.emplace_back();
    if (!Value(value, depth + 1, out.Items.back())) return false;
  }
}

// The one value of the document, inside <plist> or alone.
bool TXmlReader::Document(TPlistValue& out) {
  if (At("\xEF\xBB\xBF")) FAt += 3;
  TTag tag;
  if (!SkipMisc() || !Tag(tag)) return false;
  const bool wrapped = tag.Name == "plist" && !tag.Closing;
  if (wrapped && tag.Empty) return Fail("an empty <plist/>");
  if (wrapped && (!SkipMisc() || !Tag(tag))) return false;
  // What follows the first value is not looked at, as CoreFoundation does not: a file with
  // more after it still holds its preferences.
  return Value(tag, 0, out);
}

// The declaration's encoding="..." in lower case, or empty.
std::string DeclaredEncoding(std::string_view bytes) {
  const std::string_view head = bytes.substr(0, std::min<std::size_t>(bytes.size(), 200));
  if (head.substr(0, 5) != "<?xml") return {};
  const std::size_t end = head.find("?>");
  const std::size_t at = head.substr(0, end).find("encoding=");
  if (at == std::string_view::npos || at + 10 > head.size()) return {};
  const char quote = head[at + 9];
  const std::size_t close = head.find(quote, at + 10);
  if ((quote != '"' && quote != '\'') || close == std::string_view::npos) return {};
  std::string name(head.substr(at + 10, close - at - 10));
  for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return name;
}

// The document as UTF-8, as CoreFoundation takes it in: UTF-16 after its byte-order mark, or
// ISO-8859-1 where the declaration says so; none where it names another encoding.
std::optional<std::string> AsUtf8(std::string_view bytes, std::string& why) {
  if (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF")
    return PlistUtf16(bytes.substr(2), bytes[0] == '\xFE');
  const std::string encoding = DeclaredEncoding(bytes);
  if (encoding == "iso-8859-1" || encoding == "latin1" || encoding == "iso_8859-1") {
    std::string out;
    for (const char c : bytes) AppendUTF8(out, static_cast<unsigned char>(c));
    return out;
  }
  if (!encoding.empty() && encoding != "utf-8" && encoding != "utf8") {
    why = "in the encoding " + encoding + ", which is not read here";
    return std::nullopt;
  }
  return std::string(bytes);
}

}  // namespace

TPlistResult ReadXmlPropertyList(std::string_view bytes) {
  TPlistResult result;
  const std::optional<std::string> text = AsUtf8(bytes, result.Problem);
  if (!text) return result;
  if (const std::size_t at = NotUtf8At(*text); at != std::string_view::npos) {
    result.Problem = "at byte " + std::to_string(at) + ": not UTF-8";
    return result;
  }
  TXmlReader reader(*text);
  TPlistValue value;
  if (reader.Document(value)) {
    result.Value = std::move(value);
  } else {
    result.Problem = reader.Problem;
  }
  return result;
}
