#include "manifest_dialect.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "hex_text.h"
#include "json_comments.h"
#include "json_string.h"
#include "utf8.h"

namespace {

constexpr std::size_t KNone = std::string_view::npos;

std::string At(std::size_t position) {
  return " (at byte " + std::to_string(position) + ")";
}

std::string HexByte(std::uint8_t b) {
  std::string out;
  AppendHexByte(out, b, THexCase::Upper);
  return out;
}

std::string UTF8Problem(std::size_t position) {
  return "the manifest is not valid UTF-8" + At(position) + ": save it as UTF-8";
}

// Where the character at text[i] breaks strict UTF-8, or KNone; length: the bytes it takes.
std::size_t InvalidCharacter(std::string_view text, std::size_t i, std::uint32_t& length) {
  const TUTF8Char c =
      DecodeUTF8(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), i);
  length = c.Size;
  if (c.Error != TErrorCode::None) return c.ErrorPos;
  return IsShortestUTF8(c) ? KNone : i;
}

// Whether a number literal is beyond the largest double. strtod reads it in the C locale, which
// nm-client never leaves; a value too small for a double is 0 or denormal and taken.
bool IsBeyondDouble(std::string_view literal) {
  const std::string copy(literal);
  char* end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  return end == copy.c_str() + copy.size() && std::isinf(value);
}

bool IsNumberByte(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// One pass over the bytes that copies them into strict JSON and stops at the first thing the
// browser's reader refuses that ParseJSON would not.
class TReader {
 public:
  TReader(std::string_view bytes, TBrowserFamily family)
      : FIn(bytes), FChromium(family == TBrowserFamily::Chromium) {}

  TDialectText Read() {
    if (FIn.starts_with("\xEF\xBB\xBF")) {
      FOut = FIn.substr(0, 3);
      FPos = 3;
    }
    // Firefox decodes the whole file before it parses any of it.
    for (std::size_t i = FPos; !FChromium && i < FIn.size();) {
      std::uint32_t length = 1;
      if (const std::size_t bad = InvalidCharacter(FIn, i, length); bad != KNone) {
        return {"", UTF8Problem(bad)};
      }
      i += length;
    }
    while (FPos < FIn.size() && FProblem.empty()) Token();
    if (!FProblem.empty()) return {"", FProblem};
    return {std::move(FOut), ""};
  }

 private:
  std::string_view Family() const { return FChromium ? "Chromium" : "Firefox"; }

  void Fail(std::string problem) { FProblem = std::move(problem); }

  // Copies the character at the position, which is outside strings and comments or inside a
  // string, if it is strict UTF-8.
  void Character() {
    std::uint32_t length = 1;
    if (const std::size_t bad = InvalidCharacter(FIn, FPos, length); bad != KNone) {
      return Fail(UTF8Problem(bad));
    }
    FOut += FIn.substr(FPos, length);
    FPos += length;
  }

  void Token() {
    const char c = FIn[FPos];
    if (c == '"') return String();
    if (c == '/') return Comment();
    if (c == '-' || (c >= '0' && c <= '9')) return Number();
    if ((c == '[' || c == '{') && FChromium && ++FDepth > KChromiumJSONDepth) {
      return Fail("it nests objects and arrays deeper than " + std::to_string(KChromiumJSONDepth) +
                  " levels" + At(FPos) + ", which Chromium's reader refuses");
    }
    if ((c == ']' || c == '}') && FDepth > 0) --FDepth;
    Character();
  }

  // A comment, which only Chromium's reader skips (in it any bytes at all); a slash that starts
  // none is copied for ParseJSON to refuse.
  void Comment() {
    const std::size_t end = CommentEnd(FIn, FPos);
    if (end == KNone) {
      FOut += '/';
      ++FPos;
    } else if (!FChromium) {
      Fail("the manifest has a comment" + At(FPos) +
           ", which Firefox's reader refuses (Chromium's allows it): remove it");
    } else {
      FOut += ' ';
      FPos = end;
    }
  }

  void Number() {
    const std::size_t begin = FPos;
    while (FPos < FIn.size() && IsNumberByte(FIn[FPos])) ++FPos;
    const std::string_view literal = FIn.substr(begin, FPos - begin);
    FOut += literal;
    if (FChromium && IsBeyondDouble(literal)) {
      const std::string shown =
          literal.size() > 24 ? std::string(literal.substr(0, 20)) + "..." : std::string(literal);
      Fail("the number " + shown + At(begin) +
           " is beyond the largest double, which Chromium's reader refuses");
    }
  }

  void String() {
    FOut += '"';
    ++FPos;
    while (FPos < FIn.size() && FProblem.empty()) {
      const auto b = static_cast<std::uint8_t>(FIn[FPos]);
      if (b == '"') {
        FOut += '"';
        ++FPos;
        return;
      }
      if (b == '\\') {
        Escape();
      } else if (b < 0x20) {
        Control(b);
      } else {
        Character();
      }
    }
  }

  // A control character as it is in a string: Chromium's reader takes a line break.
  void Control(std::uint8_t b) {
    const bool lineBreak = b == '\n' || b == '\r';
    if (FChromium && lineBreak) {
      FOut += b == '\n' ? "\\n" : "\\r";
      ++FPos;
      return;
    }
    Fail("a string has the control character " + HexByte(b) + " as it is" + At(FPos) + ", which " +
         std::string(Family()) + "'s reader refuses" +
         (lineBreak ? " (Chromium's allows a line break)" : "") + ": write it as \\u00" +
         HexByte(b));
  }

  // An escape; \x and two hex digits, which Chromium's reader takes for that code point, becomes
  // \u00 and the digits. ParseJSON checks \u's digits.
  void Escape() {
    if (FPos + 1 == FIn.size()) {
      FOut += '\\';
      ++FPos;
      return;
    }
    const char next = FIn[FPos + 1];
    if (next == 'x' && FChromium) {
      if (FPos + 3 < FIn.size() && IsHexDigit(std::uint8_t(FIn[FPos + 2])) &&
          IsHexDigit(std::uint8_t(FIn[FPos + 3]))) {
        FOut += "\\u00";
        FOut += FIn.substr(FPos + 2, 2);
        FPos += 4;
        return;
      }
      return Fail("a string has \\x without two hex digits after it" + At(FPos) +
                  ", which Chromium's reader refuses");
    }
    if (std::string_view("\"\\/bfnrtu").find(next) != KNone) {
      FOut += FIn.substr(FPos, 2);
      FPos += 2;
      return;
    }
    const bool printable = next > 0x20 && next < 0x7F;
    Fail("a string has the escape \\" +
         (printable ? std::string(1, next) : "<" + HexByte(std::uint8_t(next)) + ">") + At(FPos) +
         ", which " + std::string(Family()) + "'s reader refuses" +
         (next == 'x' ? " (Chromium's allows \\xHH)" : ""));
  }

  std::string_view FIn;
  bool FChromium;
  std::size_t FPos = 0;
  std::size_t FDepth = 0;
  std::string FOut;
  std::string FProblem;
};

}  // namespace

TDialectText AsBrowserReads(std::string_view bytes, TBrowserFamily family) {
  return TReader(bytes, family).Read();
}
