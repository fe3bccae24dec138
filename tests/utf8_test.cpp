#include "utf8.h"

#include <gtest/gtest.h>

#include "hex.h"

namespace {

struct TDecodeCase {
  const char* bytes;
  std::uint32_t value;
  std::uint32_t size;
  TErrorCode error;
  std::size_t errorPos;
  std::uint32_t seqLength;
};

TEST(DecodeUTF8, AcceptsWhatTheLeadByteAnnouncesAndChecksInOrder) {
  const TDecodeCase cases[] = {
      {"A", 'A', 1, TErrorCode::None, 0, 0},
      {"<c3><a9>", 0xE9, 2, TErrorCode::None, 0, 0},
      {"<e2><9c><93>", 0x2713, 3, TErrorCode::None, 0, 0},
      {"<f0><9f><98><80>", 0x1F600, 4, TErrorCode::None, 0, 0},
      // Overlong forms and surrogates are taken at face value.
      {"<c0><80>", 0, 2, TErrorCode::None, 0, 0},
      {"<c1><81>", 'A', 2, TErrorCode::None, 0, 0},
      {"<e0><80><80>", 0, 3, TErrorCode::None, 0, 0},
      {"<ed><a0><80>", 0xD800, 3, TErrorCode::None, 0, 0},
      {"<f0><8d><a0><80>", 0xD800, 4, TErrorCode::None, 0, 0},
      // Beyond U+10FFFF the value is the replacement character.
      {"<f4><90><80><80>", 0xFFFD, 4, TErrorCode::None, 0, 0},
      {"<f7><bf><bf><bf>", 0xFFFD, 4, TErrorCode::None, 0, 0},
      // Lead byte first.
      {"<80>", 0, 1, TErrorCode::UTF8BadLeadByte, 0, 0},
      {"<bf><80>", 0, 1, TErrorCode::UTF8BadLeadByte, 0, 0},
      {"<f8><80><80><80><80>", 0, 1, TErrorCode::UTF8BadLeadByte, 0, 0},
      {"<ff>", 0, 1, TErrorCode::UTF8BadLeadByte, 0, 0},
      // Then enough bytes, before any of them is looked at.
      {"<c3>", 0, 1, TErrorCode::UTF8NotEnoughBytes, 0, 0},
      {"<e2>A", 0, 1, TErrorCode::UTF8NotEnoughBytes, 0, 0},
      {"<f0><9f><98>", 0, 1, TErrorCode::UTF8NotEnoughBytes, 0, 0},
      // Then each continuation byte.
      {"<c3>A", 0, 1, TErrorCode::UTF8BadContinuation, 1, 2},
      {"<e2>AA", 0, 1, TErrorCode::UTF8BadContinuation, 1, 3},
      {"<e2><9c>A", 0, 1, TErrorCode::UTF8BadContinuation, 2, 3},
      {"<f0><9f><98><c0>", 0, 1, TErrorCode::UTF8BadContinuation, 3, 4},
  };
  for (const auto& c : cases) {
    const std::string bytes = Hex(c.bytes);
    const TUTF8Char got =
        DecodeUTF8(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), 0);
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(got.Error, c.error);
    if (c.error == TErrorCode::None) {
      EXPECT_EQ(got.Value, c.value);
      EXPECT_EQ(got.Size, c.size);
    } else {
      EXPECT_EQ(got.ErrorPos, c.errorPos);
      EXPECT_EQ(got.SeqLength, c.seqLength);
    }
  }
}

TEST(AppendUTF8, WritesTheShortestForm) {
  const std::pair<std::uint32_t, const char*> cases[] = {
      {0x41, "A"},
      {0x7F, "<7f>"},
      {0x80, "<c2><80>"},
      {0x7FF, "<df><bf>"},
      {0x800, "<e0><a0><80>"},
      {0xFFFD, "<ef><bf><bd>"},
      {0x10000, "<f0><90><80><80>"},
      {0x10FFFF, "<f4><8f><bf><bf>"},
  };
  for (const auto& [cp, bytes] : cases) {
    std::string out;
    AppendUTF8(out, cp);
    EXPECT_EQ(out, Hex(bytes)) << std::hex << cp;
  }
}

}  // namespace
