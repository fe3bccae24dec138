#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json_reader.h"

// A JSON document as a tree of values kept in one array, for reading browsers' own files: object
// members in document order with duplicates kept, strings decoded to UTF-8, numbers as written.

// How deep a tree may nest; deeper documents are refused rather than built.
constexpr std::size_t KJSONTreeDepth = 512;

struct TJSONNode {
  static constexpr std::size_t KNone = static_cast<std::size_t>(-1);
  TJSONKind Kind = TJSONKind::Null;
  std::string Name;  // a member's name, decoded
  std::string Text;  // a string decoded to UTF-8, a number's literal; empty for anything else
  std::size_t FirstChild = KNone;
  std::size_t NextSibling = KNone;
};

class TJSONTree {
 public:
  explicit TJSONTree(std::vector<TJSONNode> nodes) : FNodes(std::move(nodes)) {}

  const TJSONNode& Root() const { return FNodes.front(); }
  // The value at path below from: at each step the last member of that name (as JSON.parse and
  // Chromium's reader keep duplicates), or null where a step is missing or not in an object.
  const TJSONNode* Find(const TJSONNode& from, std::initializer_list<std::string_view> path) const;
  // The same from the root.
  const TJSONNode* Find(std::initializer_list<std::string_view> path) const {
    return Find(Root(), path);
  }
  // The members of an object or elements of an array, in order; none for anything else.
  std::vector<const TJSONNode*> Children(const TJSONNode& node) const;

 private:
  std::vector<TJSONNode> FNodes;
};

// The text of a string node, or none for a missing node or another kind.
std::optional<std::string> StringOf(const TJSONNode* node);

// The tree of a document, or why there is none.
struct TJSONTreeResult {
  std::optional<TJSONTree> Tree;
  std::string Problem;
};

// Builds the tree of bytes that ParseJSON accepts as one document, nested at most maxDepth deep,
// in one pass without recursion; else the problem in plain words.
TJSONTreeResult BuildJSONTree(std::string_view bytes, std::size_t maxDepth = KJSONTreeDepth);
