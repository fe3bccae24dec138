#include "json_tree.h"

#include <cstdint>

#include "json_string.h"

namespace {

// Walks a document the reader has accepted, so it checks nothing but the depth.
class TBuilder {
 public:
  TBuilder(std::string_view bytes, std::size_t maxDepth)
      : FPos(reinterpret_cast<const std::uint8_t*>(bytes.data())),
        FEnd(FPos + bytes.size()),
        FMaxDepth(maxDepth) {}

  // The nodes from the value at offset begin; none if it nests deeper than the bound.
  std::optional<std::vector<TJSONNode>> Build(std::size_t begin) {
    FPos += begin;
    if (!Value({})) return std::nullopt;
    while (!FOpen.empty()) {
      SkipSpace();
      if (*FPos == '}' || *FPos == ']') {
        ++FPos;
        FOpen.pop_back();
        continue;
      }
      if (*FPos == ',') ++FPos;
      SkipSpace();
      std::string name;
      if (FNodes[FOpen.back().Node].Kind == TJSONKind::Object) {
        name = String();
        SkipSpace();
        ++FPos;  // the colon
        SkipSpace();
      }
      if (!Value(std::move(name))) return std::nullopt;
    }
    return std::move(FNodes);
  }

 private:
  struct TOpen {
    std::size_t Node;
    std::size_t LastChild = TJSONNode::KNone;
  };

  void SkipSpace() {
    while (*FPos == ' ' || *FPos == '\t' || *FPos == '\n' || *FPos == '\r') ++FPos;
  }

  // The string whose opening quotation mark is at the position, decoded; leaves the position
  // after its closing one.
  std::string String() {
    const std::uint8_t* begin = ++FPos;
    const std::uint8_t* q = FindQuoteOrBackslash(begin, FEnd);
    while (*q == '\\') q = FindQuoteOrBackslash(q + 2, FEnd);
    FPos = q + 1;
    std::string out;
    AppendDecodedStringContent(
        out, std::string_view(reinterpret_cast<const char*>(begin), std::size_t(q - begin)));
    return out;
  }

  std::string Literal() {
    const std::uint8_t* begin = FPos;
    while (FPos < FEnd && ((*FPos >= '0' && *FPos <= '9') || *FPos == '-' || *FPos == '+' ||
                           *FPos == '.' || *FPos == 'e' || *FPos == 'E')) {
      ++FPos;
    }
    return {reinterpret_cast<const char*>(begin), std::size_t(FPos - begin)};
  }

  // Adds the value at the position, a member of the innermost open container under name.
  bool Value(std::string name) {
    const std::size_t index = FNodes.size();
    TJSONNode& node = FNodes.emplace_back();
    node.Name = std::move(name);
    if (!FOpen.empty()) {
      TOpen& open = FOpen.back();
      (open.LastChild == TJSONNode::KNone ? FNodes[open.Node].FirstChild
                                          : FNodes[open.LastChild].NextSibling) = index;
      open.LastChild = index;
    }
    switch (*FPos) {
      case '{':
      case '[':
        if (FOpen.size() >= FMaxDepth) return false;
        node.Kind = *FPos == '{' ? TJSONKind::Object : TJSONKind::Array;
        FOpen.push_back({index});
        ++FPos;
        return true;
      case '"':
        node.Kind = TJSONKind::String;
        node.Text = String();
        return true;
      case 't':
      case 'n':
        node.Kind = *FPos == 't' ? TJSONKind::True : TJSONKind::Null;
        FPos += 4;
        return true;
      case 'f':
        node.Kind = TJSONKind::False;
        FPos += 5;
        return true;
      default:
        node.Kind = TJSONKind::Number;
        node.Text = Literal();
        return true;
    }
  }

  const std::uint8_t* FPos;
  const std::uint8_t* FEnd;
  std::size_t FMaxDepth;
  std::vector<TJSONNode> FNodes;
  std::vector<TOpen> FOpen;
};

}  // namespace

const TJSONNode* TJSONTree::Find(const TJSONNode& from,
                                 std::initializer_list<std::string_view> path) const {
  const TJSONNode* node = &from;
  for (std::string_view name : path) {
    if (node->Kind != TJSONKind::Object) return nullptr;
    const TJSONNode* found = nullptr;
    for (std::size_t i = node->FirstChild; i != TJSONNode::KNone; i = FNodes[i].NextSibling) {
      if (FNodes[i].Name == name) found = &FNodes[i];
    }
    if (found == nullptr) return nullptr;
    node = found;
  }
  return node;
}

std::vector<const TJSONNode*> TJSONTree::Children(const TJSONNode& node) const {
  std::vector<const TJSONNode*> children;
  for (std::size_t i = node.FirstChild; i != TJSONNode::KNone; i = FNodes[i].NextSibling) {
    children.push_back(&FNodes[i]);
  }
  return children;
}

std::optional<std::string> StringOf(const TJSONNode* node) {
  if (node == nullptr || node->Kind != TJSONKind::String) return std::nullopt;
  return node->Text;
}

TJSONTreeResult BuildJSONTree(std::string_view bytes, std::size_t maxDepth) {
  const TParseResult parsed = ParseJSON(bytes);
  if (parsed.Status == TParseStatus::Error) {
    return {std::nullopt,
            "not valid JSON: malformed UTF-8 at byte " + std::to_string(parsed.ErrorPosition)};
  }
  if (parsed.Status != TParseStatus::Document) return {std::nullopt, "not valid JSON"};
  // A string's span starts after its quotation mark.
  const std::size_t begin = parsed.Root.Begin - (parsed.Root.Kind == TJSONKind::String ? 1 : 0);
  auto nodes = TBuilder(bytes, maxDepth).Build(begin);
  if (!nodes) return {std::nullopt, "nested deeper than " + std::to_string(maxDepth) + " levels"};
  return {TJSONTree(std::move(*nodes)), ""};
}
