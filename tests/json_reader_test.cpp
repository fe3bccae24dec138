#include "json_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "hex.h"
#include "json_test_suite.h"

namespace {

constexpr auto KDoc = TParseStatus::Document;
constexpr auto KNone = TParseStatus::NoDocument;
constexpr auto KError = TParseStatus::Error;

struct TParseCase {
  const char* payload;  // "<xx>" for byte xx
  TParseStatus status;
  TJSONKind kind = TJSONKind::Object;
};

TEST(ParseJSON, WhichPayloadsAreDocuments) {
  const TParseCase cases[] = {
      {R"({"text": "hello"})", KDoc},
      {"{}", KDoc},
      {"  \t\r\n{} \r\n", KDoc},
      {"<ef><bb><bf>{}", KDoc},
      {"<ef><bb><bf> {}", KDoc},
      {"[{}]", KDoc, TJSONKind::Array},
      {R"("text")", KDoc, TJSONKind::String},
      {"-1.5e+3", KDoc, TJSONKind::Number},
      {"true", KDoc, TJSONKind::True},
      {"false", KDoc, TJSONKind::False},
      {"null", KDoc, TJSONKind::Null},
      {R"({"a":[1,-0,0.5,1E9,"x",{},[],true,false,null],"b":{"c":{}}})", KDoc},
      {R"(["\"\\\/\b\f\n\r\t\u00e9\uD83D\ude00"])", KDoc, TJSONKind::Array},
      {"[\"<7f>\"]", KDoc, TJSONKind::Array},
      {R"([{"a":[]},{"b":{"c":[1,{}]}},[[]]])", KDoc, TJSONKind::Array},
      // Not strict JSON.
      {"", KNone},
      {" ", KNone},
      {"<ef><bb><bf>", KNone},  // a lone byte-order mark is a character, not skipped
      {"{}x", KNone},
      {"{}{}", KNone},
      {"{} <c3><a9>", KNone},
      {R"({"a":)", KNone},
      {R"({"a")", KNone},
      {R"({"a" 1})", KNone},
      {R"({"a":1,})", KNone},
      {"[1,]", KNone},
      {"[1 2]", KNone},
      {"{,}", KNone},
      {"[1}", KNone},
      {R"({"a":1])", KNone},
      {R"([{"a":[1}]])", KNone},
      {R"({"a":1,"b"})", KNone},
      {"{1:2}", KNone},
      {"{'a':1}", KNone},
      {R"({"a":1 /* c */})", KNone},
      {"// c\n{}", KNone},
      {"NaN", KNone},
      {"Infinity", KNone},
      {"01", KNone},
      {"-", KNone},
      {"1.", KNone},
      {".5", KNone},
      {"1e", KNone},
      {"+1", KNone},
      {"tru", KNone},
      {"True", KNone},
      {"<0b>{}", KNone},  // vertical tab is not whitespace
      {"<0c>{}", KNone},
      {"<c2><a0>{}", KNone},  // nor is a no-break space
      {R"(["a)", KNone},
      {"[\"<09>\"]", KNone},  // raw control character
      {"[\"<00>\"]", KNone},
      {R"(["\x"])", KNone},
      {R"(["\u12"])", KNone},
      {R"(["\u12G4"])", KNone},
      {R"(["\)", KNone},
      {R"(["\'"])", KNone},
      // Overlong forms of characters that must be escaped stay out of strings.
      {"[\"<c0><a2>\"]", KNone},
      {"[\"<c1><9c>\"]", KNone},
      {"[\"<c0><80>\"]", KNone},
      {"[\"<c1><81>\"]", KDoc, TJSONKind::Array},
      {"[\"<ed><a0><80>\"]", KDoc, TJSONKind::Array},
      {"[\"<f7><bf><bf><bf>\"]", KDoc, TJSONKind::Array},
  };
  for (const auto& c : cases) {
    const TParseResult result = ParseJSON(Hex(c.payload));
    SCOPED_TRACE(c.payload);
    EXPECT_EQ(result.Status, c.status);
    EXPECT_EQ(IsJSONDocument(Hex(c.payload)), c.status == KDoc);
    if (c.status == KDoc) {
      EXPECT_EQ(result.Root.Kind, c.kind);
    }
  }
}

struct TErrorCase {
  const char* payload;
  TErrorCode error;
  std::size_t position;
  std::uint32_t sequenceLength = 0;
};

TEST(ParseJSON, ReportsMalformedUTF8ThatItReaches) {
  const TErrorCase cases[] = {
      {R"({"text": "<ff>"})", TErrorCode::UTF8BadLeadByte, 10},
      {"[\"<80>\"]", TErrorCode::UTF8BadLeadByte, 2},
      {"<ff>", TErrorCode::UTF8BadLeadByte, 0},
      {"<ef><bb><bf>[\"<ff>\"]", TErrorCode::UTF8BadLeadByte, 5},  // the mark counts
      {"<ef><bb>", TErrorCode::UTF8NotEnoughBytes, 0},
      {"[\"<c3>", TErrorCode::UTF8NotEnoughBytes, 2},
      {"[\"<e2><9c>", TErrorCode::UTF8NotEnoughBytes, 2},
      {"[\"<f0>\"]", TErrorCode::UTF8NotEnoughBytes, 2},  // too few left beats a bad byte
      {"[\"<c3>\"]", TErrorCode::UTF8BadContinuation, 3, 2},
      {"[\"<e2>x<93>\"]", TErrorCode::UTF8BadContinuation, 3, 3},
      {"[\"<e2><9c>x\"]", TErrorCode::UTF8BadContinuation, 4, 3},
      {"[\"<f0><9f><98>x\"]", TErrorCode::UTF8BadContinuation, 5, 4},
      {R"({"<ff>":1})", TErrorCode::UTF8BadLeadByte, 2},
      // Outside strings too, wherever the reader looks next.
      {"{}<ff>", TErrorCode::UTF8BadLeadByte, 2},
      {"{} <c3>", TErrorCode::UTF8NotEnoughBytes, 3},
      {"tru<ff>", TErrorCode::UTF8BadLeadByte, 3},
      {"[1<ff>]", TErrorCode::UTF8BadLeadByte, 2},
      {"-<ff>", TErrorCode::UTF8BadLeadByte, 1},
      {R"(["\<ff>"])", TErrorCode::UTF8BadLeadByte, 3},
      {R"(["\u00<ff>"])", TErrorCode::UTF8BadLeadByte, 6},
      {"{\"a\"<ff>", TErrorCode::UTF8BadLeadByte, 4},
  };
  for (const auto& c : cases) {
    const TParseResult result = ParseJSON(Hex(c.payload));
    SCOPED_TRACE(c.payload);
    ASSERT_EQ(result.Status, KError);
    EXPECT_EQ(result.Error, c.error);
    EXPECT_EQ(result.ErrorPosition, c.position);
    EXPECT_EQ(result.SequenceLength, c.sequenceLength);
  }
}

TEST(ParseJSON, LooksAtNothingPastTheFirstFault) {
  for (const char* payload : {"x<ff>", "{}x<ff>", "[1,]<ff>", "[\"<01><ff>\"]", "tx<ff>"}) {
    EXPECT_EQ(ParseJSON(Hex(payload)).Status, KNone) << payload;
  }
}

// At the root, and as the value of the root's member, whose whole span is recorded.
TEST(ParseJSON, NestsWithoutLimit) {
  constexpr std::size_t depth = 1'000'000;
  const std::string arrays = std::string(depth, '[') + std::string(depth, ']');
  const std::string unclosed(depth, '[');
  std::string objects;
  for (std::size_t i = 0; i < depth; ++i) objects += R"({"a":)";
  objects += "1" + std::string(depth, '}');
  // Closed by the wrong bracket past the first 64 levels.
  const std::string crossed = std::string(100, '[') + "{\"a\":1" + std::string(100, ']') + "}";
  const std::pair<const std::string*, TParseStatus> cases[] = {
      {&arrays, KDoc}, {&unclosed, KNone}, {&objects, KDoc}, {&crossed, KNone}};
  for (const auto& [nested, status] : cases) {
    EXPECT_EQ(ParseJSON(*nested).Status, status) << nested->substr(0, 8);
    EXPECT_EQ(IsJSONDocument(*nested), status == KDoc) << nested->substr(0, 8);
    const std::string payload = R"({"text": )" + *nested + "}";
    TParseResult result = ParseJSON(payload);
    ASSERT_EQ(result.Status, status) << payload.substr(0, 16);
    if (status != KDoc) continue;
    const TJSONDocument document(payload, std::move(result));
    const std::optional<TJSONValue> value = document.Find("text");
    ASSERT_TRUE(value);
    EXPECT_TRUE(document.Text(*value) == *nested) << payload.substr(0, 16);
  }
}

struct TMemberCase {
  const char* payload;
  const char* value;  // the member's span, nullptr when there is none
};

TEST(TJSONDocument, FindsTheFirstMemberOfTheRootNamedExactly) {
  const TMemberCase cases[] = {
      {R"({"text":"hello"})", "hello"},
      {R"({ "text" : 5 })", "5"},
      {R"({"text":1,"text":2})", "1"},
      {R"({"a":{"text":2},"text":3})", "3"},
      {R"({"a":"}\"text","text":[1,{"x":"]"}]})", R"([1,{"x":"]"}])"},
      {R"({"t\u0065xt":true})", "true"},
      {R"({"a\\":"\\","text":null})", "null"},
      {R"({"text":-1.5e3})", "-1.5e3"},
      {R"({"text":""})", ""},
      {R"({"TEXT":1})", nullptr},
      {R"({"a":{"text":1}})", nullptr},
      {R"({})", nullptr},
  };
  for (const auto& c : cases) {
    const std::string payload = Hex(c.payload);
    TParseResult result = ParseJSON(payload);
    ASSERT_EQ(result.Status, KDoc) << c.payload;
    const TJSONDocument document(payload, std::move(result));
    const std::optional<TJSONValue> value = document.Find("text");
    if (c.value == nullptr) {
      EXPECT_FALSE(value) << c.payload;
    } else {
      ASSERT_TRUE(value) << c.payload;
      EXPECT_EQ(document.Text(*value), c.value) << c.payload;
    }
  }
}

TEST(ParseJSON, JSONTestSuite) {
  const std::vector<std::filesystem::path> files = JSONTestSuiteFiles();
  if (files.empty()) GTEST_SKIP() << JSONTestSuiteMissing();
  for (const auto& path : files) {
    const std::string name = path.filename().string();
    const std::string bytes = ReadFileBytes(path);
    const TParseResult result = ParseJSON(bytes);
    // The validator the recorder uses agrees on every case, the i_ ones too.
    EXPECT_EQ(IsJSONDocument(bytes), result.Status == KDoc) << name;
    if (name.rfind("y_", 0) == 0) {
      EXPECT_EQ(result.Status, KDoc) << name;
    } else if (name.rfind("n_", 0) == 0) {
      EXPECT_NE(result.Status, KDoc) << name;
    }
  }
}

}  // namespace
