#include "reply.h"

#include <gtest/gtest.h>

#include <string>

#include "hex.h"
#include "json_reader.h"
#include "json_string.h"

namespace {

constexpr auto KVerbatim = TStringForm::Verbatim;
constexpr auto KEscapes = TStringForm::Escapes;
constexpr auto KIrregular = TStringForm::Irregular;

struct TReplyCase {
  const char* payload;  // "<xx>" for byte xx
  const char* body;     // the echoed text as it goes between the template's quotation marks
  TStringForm form;     // for a string: how much of it the reader found its reply must rewrite
};

// Each body is checked against the reply built apart from the payload (for a string, its content
// escaped into a new buffer, every character decoded), so a string taken to need less
// rewriting than it does shows as a difference.
TEST(BuildReply, SetsTheDisplayTextOfTheValueIntoTheTemplate) {
  const TReplyCase cases[] = {
      {R"({"text": "hello"})", "hello", KVerbatim},
      {R"({"text":"x"})", "x", KVerbatim},
      {R"(<ef><bb><bf>{"text":""})", "", KVerbatim},
      {R"({"text": "caf<c3><a9> <e2><9c><93> <f0><9f><98><80>"})",
       "caf<c3><a9> <e2><9c><93> <f0><9f><98><80>", KVerbatim},
      {R"({"text": "say \"hi\" \\ \b\f\n\r\t <e2><9c><93>"})",
       R"(say \"hi\" \\ \b\f\n\r\t <e2><9c><93>)", KVerbatim},
      {R"({"text": "\" \\ \/ \b \f \n \r \t \u0001 \u001f \u00e9"})",
       R"(\" \\ / \b \f \n \r \t \u0001 \u001f <c3><a9>)", KEscapes},
      {R"({"text": "\ud83d\ude00 \ud800 x \udc00 \ud800\ud800"})",
       "<f0><9f><98><80> <ef><bf><bd> x <ef><bf><bd> <ef><bf><bd><ef><bf><bd>", KEscapes},
      {R"({"text": "caf<c3><a9> \n \u00e9 <f0><9f><98><80>\ud83d<c3><a9>\ud83d"})",
       R"(caf<c3><a9> \n <c3><a9> <f0><9f><98><80><ef><bf><bd><c3><a9><ef><bf><bd>)", KEscapes},
      {R"({"text": "<c0><af> <e0><81><81>"})", "/ A", KIrregular},  // overlong forms
      {R"({"text": "<ed><a0><bd><ed><b8><80>"})", "<f0><9f><98><80>",
       KIrregular},  // a pair in CESU
      {R"({"text": "<ed><a0><80>"})", "<ef><bf><bd>", KIrregular},
      {R"({"text": "<f4><90><80><80>"})", "<ef><bf><bd>", KIrregular},  // beyond U+10FFFF
      {R"({"a": [1, {"text": 2}], "text": "later \n"})", R"(later \n)", KVerbatim},
      {R"({"text": 1.5})", "1.5", KIrregular},
      {R"({"text": -0.0})", "0", KIrregular},
      {R"({"text": true})", "true", KIrregular},
      {R"({"text": null})", "null", KIrregular},
      {R"({"text": [1, "x"]})", "", KIrregular},
      {R"({"text": {"text": "x"}})", "", KIrregular},
  };
  for (const auto& c : cases) {
    std::string payload = Hex(c.payload);
    SCOPED_TRACE(ShowBytes(payload));
    TParseResult parsed = ParseJSON(payload);
    ASSERT_EQ(parsed.Status, TParseStatus::Document);
    const TJSONDocument document(payload, std::move(parsed));
    const std::optional<TJSONValue> text = document.Find("text");
    ASSERT_TRUE(text);
    if (text->Kind == TJSONKind::String) {
      EXPECT_EQ(text->Form, c.form);
    }
    std::string apart;
    if (text->Kind == TJSONKind::String) AppendEscapedStringContent(apart, document.Text(*text));

    TReply reply;
    ASSERT_EQ(BuildReply(payload.data(), *text, ".", reply), TErrorCode::None);
    EXPECT_EQ(ShowBytes(std::string(reply.Body())), ShowBytes(Hex(c.body)));
    if (text->Kind == TJSONKind::String) {
      EXPECT_EQ(ShowBytes(std::string(reply.Body())), ShowBytes(apart));
    }
    EXPECT_EQ(reply.Text(), "{\"echo\": \"" + Hex(c.body) + "\"}");
    EXPECT_EQ(reply.Size(), reply.Text().size());
  }
}

TEST(BuildReply, ANumberThatFailsTheRuleGivesItsError) {
  const std::pair<const char*, TErrorCode> cases[] = {
      {R"({"text": 1e309})", TErrorCode::FloatOverflow},
      {R"({"text": 1e5000})", TErrorCode::InvalidFloat},
      {R"({"text": 1234567890e5})", TErrorCode::InvalidInteger},
  };
  for (const auto& [text, code] : cases) {
    std::string payload = text;
    TParseResult parsed = ParseJSON(payload);
    const TJSONDocument document(payload, std::move(parsed));
    TReply reply;
    EXPECT_EQ(BuildReply(payload.data(), *document.Find("text"), ".", reply), code) << text;
  }
}

TEST(BuildReply, NumbersTakeTheSeparatorGivenEscapedAsStringContent) {
  std::string payload = R"({"text": 1.5})";
  TParseResult parsed = ParseJSON(payload);
  const TJSONDocument document(payload, std::move(parsed));
  for (const auto& [separator, body] : {std::pair{",", "1,5"},
                                        {"\"", "1\\\"5"},
                                        {"\xc2\xb7",
                                         "1\xc2\xb7"
                                         "5"}}) {
    TReply reply;
    ASSERT_EQ(BuildReply(payload.data(), *document.Find("text"), separator, reply),
              TErrorCode::None);
    EXPECT_EQ(reply.Body(), body);
  }
}

}  // namespace
