#include "json_tree.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The tree written back compactly, members as name=value, strings in quotation marks as decoded.
std::string Shown(const TJSONTree& tree, const TJSONNode& node) {
  switch (node.Kind) {
    case TJSONKind::Object:
    case TJSONKind::Array: {
      std::string out = node.Kind == TJSONKind::Object ? "{" : "[";
      for (const TJSONNode* child : tree.Children(node)) {
        if (out.size() > 1) out += ',';
        if (node.Kind == TJSONKind::Object) out += child->Name + "=";
        out += Shown(tree, *child);
      }
      return out + (node.Kind == TJSONKind::Object ? "}" : "]");
    }
    case TJSONKind::String:
      return "\"" + node.Text + "\"";
    case TJSONKind::Number:
      return node.Text;
    case TJSONKind::True:
      return "true";
    case TJSONKind::False:
      return "false";
    case TJSONKind::Null:
      return "null";
  }
  return "?";
}

std::string Nested(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

TEST(BuildJSONTree, KeepsWhatTheDocumentSays) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"b": 1, "a": [true, false, null], "b": {}})", "{b=1,a=[true,false,null],b={}}"},
      {R"( [ -0.5e+3 , 12345678901234567890, "", [], {} ] )",
       R"([-0.5e+3,12345678901234567890,"",[],{}])"},
      {R"({"caf\u00e9": "tab\there \"q\" \\ \/"})", "{caf\xc3\xa9=\"tab\there \"q\" \\ /\"}"},
      {R"(["\ud83d\ude00", "\ud800x", "\udc00", "\ud800\ud800\udc00"])",
       "[\"\xf0\x9f\x98\x80\",\"\xef\xbf\xbdx\",\"\xef\xbf\xbd\","
       "\"\xef\xbf\xbd\xf0\x90\x80\x80\"]"},
      {"\xef\xbb\xbf{\"k\": \"\xe2\x9c\x93\"}", "{k=\"\xe2\x9c\x93\"}"},
      {R"("just a string")", R"("just a string")"},
      {"7", "7"},
      {Nested(KJSONTreeDepth), Nested(KJSONTreeDepth)},
  };
  for (const auto& [json, expected] : cases) {
    const TJSONTreeResult result = BuildJSONTree(json);
    ASSERT_TRUE(result.Tree) << json << ": " << result.Problem;
    EXPECT_EQ(Shown(*result.Tree, result.Tree->Root()), expected) << json;
  }
}

TEST(BuildJSONTree, RefusesWhatTheReaderRefusesAndWhatNestsTooDeep) {
  const std::pair<std::string, std::string> cases[] = {
      {"{\"a\": 1,}", "not valid JSON"},
      {"", "not valid JSON"},
      {"{\"a\": \"\x80\"}", "not valid JSON: malformed UTF-8 at byte 7"},
      {Nested(KJSONTreeDepth + 1), "nested deeper than 512 levels"},
      {Nested(1'000'000), "nested deeper than 512 levels"},
  };
  for (const auto& [json, problem] : cases) {
    const TJSONTreeResult result = BuildJSONTree(json);
    EXPECT_FALSE(result.Tree) << json.substr(0, 40);
    EXPECT_EQ(result.Problem, problem) << json.substr(0, 40);
  }
}

TEST(TJSONTree, FindsByPathTheLastMemberOfEachName) {
  const TJSONTreeResult result =
      BuildJSONTree(R"({"a": {"b": 1, "b": {"c": "x"}}, "l": [{"c": 2}]})");
  ASSERT_TRUE(result.Tree);
  const TJSONTree& tree = *result.Tree;
  EXPECT_EQ(StringOf(tree.Find({"a", "b", "c"})), "x");
  EXPECT_EQ(tree.Find({}), &tree.Root());
  EXPECT_EQ(tree.Find({"a", "missing"}), nullptr);
  EXPECT_EQ(tree.Find({"l", "c"}), nullptr);  // an array has no members
  EXPECT_EQ(tree.Find({"a", "b", "c", "d"}), nullptr);
  EXPECT_EQ(StringOf(tree.Find({"a"})), std::nullopt);
}

}  // namespace
