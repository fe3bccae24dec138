// Any bytes through the JSON tree. It is built exactly when the reader takes the bytes and they
// nest no deeper than the bound; its nodes, walked from the root, are the document's values in
// document order, each the next in the array (so every index is within it), of the kind, name
// and text a scan of the bytes written here finds; a lookup finds the last member of a name.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json_reader.h"
#include "json_tree.h"
#include "string_text.h"
#include "utf8_check.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

// A value as the scan finds it: a string's content or a literal as written, and the name it
// has as a member (or none).
struct TScanned {
  TJSONKind Kind;
  std::string_view Raw;
  std::optional<std::string_view> Name;
};

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool IsNumberByte(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// One past the quotation mark that closes the string opening at text[i].
std::size_t StringEnd(std::string_view text, std::size_t i) {
  for (++i; text[i] != '"'; ++i) {
    if (text[i] == '\\') ++i;
  }
  return i + 1;
}

// One past the end of the literal or number at text[i], and its kind.
std::size_t ScalarEnd(std::string_view text, std::size_t i, TJSONKind& kind) {
  const char c = text[i];
  if (c == 't' || c == 'n') {
    kind = c == 't' ? TJSONKind::True : TJSONKind::Null;
    return i + 4;
  }
  if (c == 'f') {
    kind = TJSONKind::False;
    return i + 5;
  }
  kind = TJSONKind::Number;
  std::size_t end = i + 1;
  while (end < text.size() && IsNumberByte(text[end])) ++end;
  return end;
}

// Whether the string that ends before text[end] is a member's name: a colon follows it.
bool IsName(std::string_view text, std::size_t end) {
  while (end < text.size() && IsSpace(text[end])) ++end;
  return end < text.size() && text[end] == ':';
}

// The values of a document that the reader took, in document order, and how deeply its
// objects and arrays nest.
std::vector<TScanned> Scan(std::string_view text, std::size_t& depth) {
  std::vector<TScanned> values;
  std::optional<std::string_view> name;
  std::size_t open = 0;
  std::size_t i = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  depth = 0;
  for (;;) {
    while (IsSpace(text[i]) || text[i] == ',' || text[i] == ':') ++i;
    const char c = text[i];
    if (c == '}' || c == ']') {
      ++i;
      if (--open == 0) return values;
      continue;
    }
    TScanned value{c == '[' ? TJSONKind::Array : TJSONKind::Object, {}, name};
    std::size_t end = i + 1;
    if (c == '"') {
      end = StringEnd(text, i);
      if (IsName(text, end)) {
        name = text.substr(i + 1, end - i - 2);
        i = end;
        continue;
      }
      value.Kind = TJSONKind::String;
      value.Raw = text.substr(i + 1, end - i - 2);
    } else if (c != '{' && c != '[') {
      end = ScalarEnd(text, i, value.Kind);
      value.Raw = text.substr(i, end - i);
    }
    values.push_back(value);
    name.reset();
    i = end;
    if (value.Kind == TJSONKind::Object || value.Kind == TJSONKind::Array) {
      depth = std::max(depth, ++open);
    } else if (open == 0) {
      return values;
    }
  }
}

// decoded as the tree should hold raw string content; true where the content is not strict
// UTF-8, which the reader takes at face value and the decoding here does not.
bool DecodedAs(std::string_view decoded, std::string_view raw) {
  if (!IsStrictUTF8(raw)) return true;
  std::size_t lone = 0;
  const std::u32string expected = StringText(raw, lone);
  std::u32string actual;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(decoded.data());
  for (std::size_t i = 0; i < decoded.size();) {
    const TUTF8Char c = DecodeUTF8(bytes, decoded.size(), i);
    if (c.Error != TErrorCode::None) return false;
    actual += char32_t(c.Value);
    i += c.Size;
  }
  return actual == expected;
}

// The nodes from the root, depth first, each before its children; at most limit of them, so
// that a cycle ends the run.
std::vector<const TJSONNode*> InOrder(const TJSONTree& tree, std::size_t limit) {
  std::vector<const TJSONNode*> order;
  std::vector<const TJSONNode*> stack = {&tree.Root()};
  while (!stack.empty()) {
    const TJSONNode* node = stack.back();
    stack.pop_back();
    order.push_back(node);
    Require(order.size() <= limit);
    const std::vector<const TJSONNode*> children = tree.Children(*node);
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
  return order;
}

// Each of an object's members is found by its name unless a later one has it too.
void CheckLookups(const TJSONTree& tree, const TJSONNode& object) {
  const std::vector<const TJSONNode*> members = tree.Children(object);
  if (members.size() > 32) return;  // quadratic: a few suffice
  for (std::size_t i = 0; i < members.size(); ++i) {
    const TJSONNode* last = members[i];
    for (std::size_t j = i + 1; j < members.size(); ++j) {
      if (members[j]->Name == last->Name) last = members[j];
    }
    Require(tree.Find(object, {std::string_view(members[i]->Name)}) == last);
  }
}

void CheckNode(const TJSONTree& tree, const TJSONNode& node, const TScanned& scanned) {
  Require(node.Kind == scanned.Kind);
  Require(scanned.Name ? DecodedAs(node.Name, *scanned.Name) : node.Name.empty());
  const bool string = node.Kind == TJSONKind::String;
  Require(StringOf(&node) == (string ? std::optional<std::string>(node.Text) : std::nullopt));
  switch (node.Kind) {
    case TJSONKind::String:
      Require(DecodedAs(node.Text, scanned.Raw));
      break;
    case TJSONKind::Number:
      Require(node.Text == scanned.Raw);
      break;
    case TJSONKind::Object:
      CheckLookups(tree, node);
      break;
    default:
      Require(node.Text.empty());
      break;
  }
  const bool container = node.Kind == TJSONKind::Object || node.Kind == TJSONKind::Array;
  Require(container || node.FirstChild == TJSONNode::KNone);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const TJSONTreeResult built = BuildJSONTree(bytes);
  Require(built.Tree.has_value() == built.Problem.empty());
  if (ParseJSON(bytes).Status != TParseStatus::Document) {
    Require(!built.Tree);
    return 0;
  }
  std::size_t depth = 0;
  const std::vector<TScanned> values = Scan(bytes, depth);
  Require(built.Tree.has_value() == (depth <= KJSONTreeDepth));
  // The bound is exact.
  if (depth > 0) Require(!BuildJSONTree(bytes, depth - 1).Tree);
  const TJSONTreeResult bounded = BuildJSONTree(bytes, depth);
  Require(bounded.Tree.has_value());
  const TJSONTree& tree = *bounded.Tree;
  const std::vector<const TJSONNode*> order = InOrder(tree, values.size());
  Require(order.size() == values.size());
  for (std::size_t k = 0; k < order.size(); ++k) {
    Require(order[k] == &tree.Root() + k);
    CheckNode(tree, *order[k], values[k]);
  }
  return 0;
}
