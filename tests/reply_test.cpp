#include "reply.h"

#include <gtest/gtest.h>

#include <string>

#include "hex.h"
#include "json_reader.h"

namespace {

// The reply built in a second buffer and over the payload itself must be the same bytes.
struct TInPlaceCase {
  std::string payload;
  bool inPlace;  // whether the template's text before the value fits in front of it
};

TEST(BuildStringReplyInPlace, MatchesTheReplyBuiltApart) {
  const TInPlaceCase cases[] = {
      {R"({"text": "hello"})", true},
      {R"({"text":"hello"})", false},  // the value starts at 9, the template's text needs 10
      {R"({ "text":"hello"})", true},
      {Hex("<ef><bb><bf>{\"text\":\"x\"}"), true},
      {R"({"text": ""})", true},
      {R"({"text": "\" \\ \/ \b \f \n \r \t \u0001 \u001f \u00e9 \u2713"})", true},
      {R"({"text": "\ud83d\ude00 \ud800 x \udc00 \ud800\ud800"})", true},
      {R"({"text": "\ud800"})", true},
      {Hex(R"({"text": "<c3><a9> <e2><9c><93> <f0><9f><98><80> <c0><af> <ed><a0><80><ed><b0><80>"})"),
       true},
      {Hex(R"({"text": "<ed><a0><80>"})"), true},
      {Hex(R"({"text": "<f4><90><80><80> <f7><bf><bf><bf>"})"), true},
      {R"({"a": [1, {"text": 2}], "text": "later \n"})", true},
      {R"({"text": 1.5})", false},
      {R"({"text": null})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ShowBytes(c.payload));
    const TParseResult parsed = ParseJSON(c.payload);
    ASSERT_EQ(parsed.Status, TParseStatus::Document);
    const TJSONDocument document(c.payload, parsed.Root);
    const auto text = document.Find("text");
    ASSERT_TRUE(text);
    std::string apart;
    ASSERT_EQ(BuildReply(document, *text, ".", apart), TErrorCode::None);
    std::string buffer = c.payload;
    const auto inPlace = BuildStringReplyInPlace(buffer.data(), *text);
    EXPECT_EQ(inPlace.has_value(), c.inPlace);
    if (inPlace) {
      EXPECT_EQ(ShowBytes(std::string(*inPlace)), ShowBytes(apart));
    }
  }
}

}  // namespace
