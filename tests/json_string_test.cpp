#include "json_string.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "hex.h"
#include "string_blocks.h"
#include "string_reference.h"

namespace {

std::string Escaped(std::string_view content) {
  std::string out;
  AppendEscapedStringContent(out, content);
  return out;
}

// The same, written over the content itself as the host does.
std::string EscapedInPlace(std::string content) {
  return content.substr(0, EscapeStringContentInPlace(content.data(), content));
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
    EXPECT_EQ(ShowBytes(EscapedInPlace(Hex(content))), ShowBytes(Hex(expected))) << content;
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

using TScan = const std::uint8_t* (*)(const std::uint8_t*, const std::uint8_t*);

// The block and word-at-a-time scans against the byte-by-byte predicate, exhaustively: every
// byte value at every position of the first sixteen-byte block, the next and the word after
// them, among every filler byte, from every alignment, with a second hit after the first, so
// that neither a borrow from a later hit or a filler nor a block edge can move the answer.
void ExpectSameAsEachByte(TScan scan, bool (*special)(std::uint8_t)) {
  constexpr std::size_t KLength = 40;
  alignas(8) std::uint8_t buffer[8 + KLength];
  for (int filler = 0; filler < 256; ++filler) {
    for (int value = 0; value < 256; ++value) {
      for (std::size_t at = 0; at < 24; ++at) {
        for (std::size_t alignment = 0; alignment < 8; ++alignment) {
          std::uint8_t* begin = buffer + alignment;
          std::memset(begin, filler, KLength);
          begin[at] = std::uint8_t(value);
          if (at + 9 < KLength) begin[at + 9] = std::uint8_t(value);  // in the next word
          const std::uint8_t* expected = std::find_if(begin, begin + KLength, special);
          ASSERT_EQ(scan(begin, begin + KLength) - begin, expected - begin)
              << "filler " << filler << ", byte " << value << " at " << at << ", alignment "
              << alignment;
        }
      }
    }
  }
}

TEST(FindStringSpecial, AgreesWithTheBytePredicateEverywhere) {
  ExpectSameAsEachByte(FindStringSpecial, [](std::uint8_t b) {
    return b < 0x20 || b == '"' || b == '\\' || b >= 0x80;
  });
}

TEST(FindQuoteOrBackslash, AgreesWithTheBytePredicateEverywhere) {
  ExpectSameAsEachByte(FindQuoteOrBackslash, [](std::uint8_t b) { return b == '"' || b == '\\'; });
}

// Accepted content written over itself, as the host writes a reply into the payload: in storage
// of exactly the content and the rest of a payload after it, which the writing must leave alone
// (and whose end shows under AddressSanitizer). Out and content are one buffer here, so that a
// block copy that writes over bytes not yet read shows in the reply.
void ExpectInPlaceAsReference(std::string_view content, bool shortestUTF8,
                              const std::string& reply) {
  constexpr std::string_view rest = "\"}";
  const std::unique_ptr<char[]> payload(new char[content.size() + rest.size()]);
  std::memcpy(payload.get(), content.data(), content.size());
  std::memcpy(payload.get() + content.size(), rest.data(), rest.size());
  const std::size_t size = EscapeStringContentInPlace(
      payload.get(), std::string_view(payload.get(), content.size()), shortestUTF8);
  ASSERT_EQ(ShowBytes({payload.get(), size}), ShowBytes(reply)) << ShowBytes(content);
  ASSERT_EQ(std::string_view(payload.get() + content.size(), rest.size()), rest)
      << ShowBytes(content);
}

// The kernels against the character-by-character reference, on content held in storage of
// exactly its size (so that a read beyond it shows under AddressSanitizer).
void ExpectSameAsReference(std::string_view content) {
  const std::unique_ptr<std::uint8_t[]> held(new std::uint8_t[content.size()]);
  std::memcpy(held.get(), content.data(), content.size());
  const std::uint8_t* end = held.get() + content.size();
  const TStringScan expected = ReferenceScan(held.get(), end);
  const TStringScan scan = ScanStringContent(held.get(), end);
  ASSERT_EQ(scan.Stop - held.get(), expected.Stop - held.get()) << ShowBytes(content);
  ASSERT_EQ(scan.Closed, expected.Closed) << ShowBytes(content);
  if (scan.Closed) {
    ASSERT_EQ(scan.Form, expected.Form) << ShowBytes(content);
  }
  if (!IsAcceptedContent(content)) return;
  // Closed, the form that the reply goes by.
  const std::string closedText = std::string(content) + '"';
  const std::unique_ptr<std::uint8_t[]> closed(new std::uint8_t[closedText.size()]);
  std::memcpy(closed.get(), closedText.data(), closedText.size());
  const std::uint8_t* closedEnd = closed.get() + closedText.size();
  const TStringScan closedScan = ScanStringContent(closed.get(), closedEnd);
  ASSERT_TRUE(closedScan.Closed && closedScan.Stop == closedEnd - 1) << ShowBytes(content);
  ASSERT_EQ(closedScan.Form, ReferenceScan(closed.get(), closedEnd).Form) << ShowBytes(content);
  // Accepted whole: each rewriting, also after text already in the output.
  const std::string reply = ReferenceRewrite(content, true);
  const std::string text = ReferenceRewrite(content, false);
  const std::string heldText(reinterpret_cast<const char*>(held.get()), content.size());
  std::string out = "x";
  AppendEscapedStringContent(out, heldText);
  ASSERT_EQ(ShowBytes(out), ShowBytes("x" + reply)) << ShowBytes(content);
  if (expected.Form != TStringForm::Irregular) {
    out.clear();
    AppendEscapedStringContent(out, heldText, true);
    ASSERT_EQ(ShowBytes(out), ShowBytes(reply)) << ShowBytes(content);
    std::memcpy(held.get(), content.data(), content.size());
    const std::size_t size =
        EscapeStringContentInPlace(reinterpret_cast<char*>(held.get()), heldText, true);
    ASSERT_EQ(ShowBytes({reinterpret_cast<const char*>(held.get()), size}), ShowBytes(reply));
    ExpectInPlaceAsReference(content, true, reply);
    if (::testing::Test::HasFatalFailure()) return;
  }
  ExpectInPlaceAsReference(content, false, reply);
  if (::testing::Test::HasFatalFailure()) return;
  std::memcpy(held.get(), content.data(), content.size());
  const std::size_t size =
      EscapeStringContentInPlace(reinterpret_cast<char*>(held.get()), heldText);
  ASSERT_EQ(ShowBytes({reinterpret_cast<const char*>(held.get()), size}), ShowBytes(reply));
  out = "x";
  AppendDecodedStringContent(out, content);
  ASSERT_EQ(ShowBytes(out), ShowBytes("x" + text)) << ShowBytes(content);
}

// Every byte value at every position of texts of 0 to 64 bytes (so at each place of the
// sixteen-byte blocks, of the last block that ends at the end, and at the end itself), among
// fillers that make it a plain byte, a lead, a continuation byte or part of an escape.
TEST(ScanStringContent, AgreesWithTheReferenceForEveryByteAtEveryPlace) {
  const char* const fillers[] = {"a",   "<c3><a9>", "<e2><9c><93>",  "<f0><9f><98><80>",
                                 "\\n", "\\u00e9",  "a<c3><a9>\\\"", "<ed><a0><bd>"};
  for (const char* filler : fillers) {
    const std::string piece = Hex(filler);
    std::string text;
    while (text.size() < 64) text += piece;
    for (std::size_t length = 0; length <= 64; ++length) {
      const std::string base = text.substr(0, length);
      ExpectSameAsReference(base);
      for (std::size_t at = 0; at < length; ++at) {
        for (int value = 0; value < 256; ++value) {
          std::string content = base;
          content[at] = char(value);
          ExpectSameAsReference(content);
          if (HasFatalFailure()) return;
        }
      }
    }
  }
}

// Whole characters and escapes that cross a block's edge at each offset, and malformed ones cut
// by the end, in texts longer than a block.
TEST(ScanStringContent, AgreesWithTheReferenceAcrossBlockEdges) {
  const char* const pieces[] = {
      "<c3><a9>",
      "<e2><9c><93>",
      "<f0><9f><98><80>",
      "<f4><8f><bf><bf>",
      "<f4><90><80><80>",
      "<e0><9f><bf>",
      "<ed><a0><80>",
      "<c1><81>",
      "<c0><80>",
      "<f8><80>",
      "<80>",
      "<ff>",
      "\\ud83d\\ude00",
      "\\u12G4",
      "\\x",
      "\\/",
      "\\\\",
      "\\\"",
      "\"",
      "<1f>",
      "<e2><9c>",
      "<f0><9f><98>",
      "\\u00",
  };
  for (const char* piece : pieces) {
    for (std::size_t before = 0; before <= 40; ++before) {
      for (std::size_t after = 0; after <= 18; ++after) {
        ExpectSameAsReference(std::string(before, 'a') + Hex(piece) + std::string(after, 'b'));
        if (HasFatalFailure()) return;
      }
    }
  }
}

}  // namespace

namespace {

// The length of the shortest-form character at p among n bytes, else 0.
std::size_t ShortestAt(const std::uint8_t* p, std::size_t n) {
  const std::uint8_t b = p[0];
  if (b < 0x80) return 1;
  std::size_t length = 0;
  std::uint8_t low = 0x80, high = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) length = 2;
  if (b >= 0xE0 && b <= 0xEF) length = 3;
  if (b >= 0xF0 && b <= 0xF4) length = 4;
  if (b == 0xE0) low = 0xA0;
  if (b == 0xED) high = 0x9F;
  if (b == 0xF0) low = 0x90;
  if (b == 0xF4) high = 0x8F;
  if (length == 0 || n < length || p[1] < low || p[1] > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
  }
  return length;
}

// What BlockWholeUTF8 says of a block, one byte at a time: a character that a byte of C0 and up
// begins (two bytes below E0, three below F0, else four) and that goes on after the block
// leaves the block's bytes from the last such byte for the next; the rest must be whole
// characters in shortest form, or the answer is 0.
unsigned WholeUTF8Reference(const std::uint8_t* p) {
  bool after = false;
  unsigned last = 0;
  for (unsigned i = 0; i < 16; ++i) {
    if (p[i] < 0xC0) continue;
    last = i;
    after = after || i + (p[i] < 0xE0 ? 2u : p[i] < 0xF0 ? 3u : 4u) > 16;
  }
  const unsigned whole = after ? last : 16;
  for (unsigned i = 0; i < whole;) {
    const std::size_t n = ShortestAt(p + i, whole - i);
    if (n == 0) return 0;
    i += unsigned(n);
  }
  return whole;
}

// A block of ASCII with lead at place and second after it; fill bit 0 puts continuation bytes
// after those two, bit 1 a two-byte character first.
void FillBlock(std::uint8_t (&block)[16], unsigned place, unsigned lead, unsigned second,
               unsigned fill) {
  std::memset(block, 'a', sizeof block);
  if (fill & 2 && place >= 2) {
    block[0] = 0xC3;
    block[1] = 0xA9;
  }
  block[place] = std::uint8_t(lead);
  if (place + 1 < 16) block[place + 1] = std::uint8_t(second);
  for (unsigned i = place + 2; fill & 1 && i < place + 4 && i < 16; ++i) {
    block[i] = std::uint8_t(0x80 + i);
  }
}

}  // namespace

TEST(BlockWholeUTF8, AnswersAsTheBlocksCharacters) {
  if (!KFastBlocks) GTEST_SKIP() << "no blocks in this build";
  const struct {
    const char* Block;  // sixteen bytes
    unsigned Whole;
  } cases[] = {
      {"aaaaaaaaaaaaaaaa", 16},
      {"aaaaaaaaaaaa<c3><a9>aa", 16},
      {"aaaaaaaaaaaaaa<c3><a9>", 16},
      {"aaaaaaaaaaaaaaa<c3>", 15},
      {"aaaaaaaaaaaaa<f0><9f><98>", 13},  // a character the next block ends
      {"aaaaaaaaaaaaaa<e2><9c>", 14},
      {"aaaaaaaaaaaa<f0><9f><98><80>", 16},
      {"aaaaaaaaaaaaa<f0><9f><c3>", 0},  // its lead among the whole bytes, cut short
      {"aaaaaaaaaaaaaaa<c0>", 15},       // the next block looks at the lead
      {"aaaaaaaaaaaaa<c0><80>a", 0},
      {"aaaaaaaaaaaa<e0><9f><bf>a", 0},
      {"aaaaaaaaaaaa<ed><a0><80>a", 0},
      {"aaaaaaaaaaaa<f0><8f><bf><bf>", 0},
      {"aaaaaaaaaaaa<f4><90><80><80>", 0},
      {"aaaaaaaaaaaa<f5><80><80><80>", 0},
      {"<80>aaaaaaaaaaaaaaa", 0},
  };
  for (const auto& c : cases) {
    const std::string block = Hex(c.Block);
    ASSERT_EQ(block.size(), 16u) << c.Block;
    const auto* p = reinterpret_cast<const std::uint8_t*>(block.data());
    EXPECT_EQ(BlockWholeUTF8(p), c.Whole) << c.Block;
    EXPECT_EQ(WholeUTF8Reference(p), c.Whole) << c.Block;
  }
}

// Every lead byte at every place with every byte after it, in ASCII or before continuation
// bytes, the block cut wherever the place puts its end.
TEST(BlockWholeUTF8, AgreesWithTheReferenceForEveryLeadAndSecondByte) {
  if (!KFastBlocks) GTEST_SKIP() << "no blocks in this build";
  std::uint8_t block[16];
  for (unsigned place = 0; place < 16; ++place) {
    for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
      for (unsigned second = 0; second <= 0xFF; ++second) {
        for (unsigned fill = 0; fill < 4; ++fill) {
          FillBlock(block, place, lead, second, fill);
          const unsigned got = BlockWholeUTF8(block), expected = WholeUTF8Reference(block);
          if (got != expected) {
            FAIL() << ShowBytes({reinterpret_cast<const char*>(block), 16}) << ": " << got
                   << ", not " << expected;
          }
        }
      }
    }
  }
}
