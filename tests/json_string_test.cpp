#include "json_string.h"

#include <gtest/gtest.h>

#include "hex.h"

namespace {

std::string Escaped(std::string_view content) {
  std::string out;
  AppendEscapedStringContent(out, content);
  return out;
}

TEST(AppendEscapedStringContent, ResolvesEscapesThenEscapesForTheReply) {
  const std::pair<const char*, const char*> cases[] = {
      {"hello", "hello"},
      {"", ""},
      {R"(\"\\\/)", R"(\"\\/)"},
      {R"(\b\f\n\r\t)", R"(\b\f\n\r\t)"},
      {R"(\u0000\u0001\u001f\u001F)", R"(\u0000\u0001\u001f\u001f)"},
      {R"(\u0008\u000A\u000d)", R"(\b\n\r)"},
      {R"(\u0022\u005c\u002f)", R"(\"\\/)"},
      {"<7f>", "<7f>"},
      {R"(caf\u00e9)", "caf<c3><a9>"},
      {"caf<c3><a9>", "caf<c3><a9>"},
      {"<e2><9c><93>", "<e2><9c><93>"},
      // Surrogates: pairs are joined, lone halves become U+FFFD.
      {R"(\ud83d\ude00)", "<f0><9f><98><80>"},
      {R"(\uD83D\uDE00)", "<f0><9f><98><80>"},
      {"<f0><9f><98><80>", "<f0><9f><98><80>"},
      {R"(\ud800)", "<ef><bf><bd>"},
      {R"(\udc00)", "<ef><bf><bd>"},
      {R"(\ud800x)", "<ef><bf><bd>x"},
      {R"(\ud800\ud800\udc00)", "<ef><bf><bd><f0><90><80><80>"},
      {R"(\udc00\ud800)", "<ef><bf><bd><ef><bf><bd>"},
      {R"(\ud800\n)", R"(<ef><bf><bd>\n)"},
      {R"(\ud800<c3><a9>)", "<ef><bf><bd><c3><a9>"},
      // Surrogates encoded as UTF-8 are units like any other.
      {"<ed><a0><80>", "<ef><bf><bd>"},
      {"<ed><a0><bd><ed><b8><80>", "<f0><9f><98><80>"},
      {R"(<ed><a0><bd>\ude00)", "<f0><9f><98><80>"},
      {"<f0><8d><a0><80>", "<ef><bf><bd>"},
      // Overlong forms come out in their shortest form; beyond U+10FFFF is U+FFFD.
      {"<c1><81>", "A"},
      {"<e0><83><a9>", "<c3><a9>"},
      {"<f4><90><80><80>", "<ef><bf><bd>"},
  };
  for (const auto& [content, expected] : cases) {
    EXPECT_EQ(ShowBytes(Escaped(Hex(content))), ShowBytes(Hex(expected))) << content;
  }
}

TEST(AppendEscapedStringContent, CopiesLongPlainRunsWhole) {
  std::string text(1 << 20, 'a');
  text[1000] = '\\';
  text.insert(1001, "n");
  std::string expected(1 << 20, 'a');
  expected[1000] = '\\';
  expected.insert(1001, "n");
  EXPECT_EQ(Escaped(text), expected);
}

TEST(AppendEscapedText, EscapesQuotesReverseSolidiAndControls) {
  std::string out;
  AppendEscapedText(out, Hex("1,5 \"a\\b\"<0a><01><c3><a9>"));
  EXPECT_EQ(out, Hex(R"(1,5 \"a\\b\"\n\u0001<c3><a9>)"));
}

TEST(StringContentEquals, ComparesAfterEscapesAreResolved) {
  const std::pair<const char*, bool> cases[] = {
      {"text", true},           {R"(\u0074ext)", true}, {R"(\u0074\u0065\u0078\u0074)", true},
      {"<c1><b4>ext", true},  // overlong 't'
      {"TEXT", false},          {"tex", false},         {"texts", false},
      {R"(text\u0000)", false}, {R"(te\/xt)", false},   {"", false},
  };
  for (const auto& [content, equal] : cases) {
    EXPECT_EQ(StringContentEquals(Hex(content), "text"), equal) << content;
  }
}

TEST(FindStringSpecial, FindsTheFirstByteThatNeedsAttention) {
  for (char special : {'"', '\\', '\x01', '\x1f', '\x80', '\xff'}) {
    for (std::size_t at = 0; at < 20; ++at) {
      std::string text(20, 'x');
      text[at] = special;
      if (at + 1 < text.size()) text[at + 1] = special;
      const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
      EXPECT_EQ(FindStringSpecial(p, p + text.size()) - p, std::ptrdiff_t(at))
          << int(special) << " at " << at;
    }
  }
  const std::string plain(37, ' ');
  const auto* p = reinterpret_cast<const std::uint8_t*>(plain.data());
  EXPECT_EQ(FindStringSpecial(p, p + plain.size()), p + plain.size());
}

}  // namespace
