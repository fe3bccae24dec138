#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A property list, as macOS keeps preferences (managed ones among them): the XML form and the
// binary form "bplist00", read from bytes alone, bounded against hostile files.

enum class TPlistKind { Boolean, Integer, Real, Date, Data, String, Array, Dict, Other };

struct TPlistValue {
  TPlistKind Kind = TPlistKind::Other;
  bool Boolean = false;
  std::int64_t Integer = 0;
  std::string Text;                // a string, in UTF-8
  std::vector<TPlistValue> Items;  // an array's elements, or a dict's values
  std::vector<std::string> Keys;   // a dict's keys, beside their values, in the file's order
};

// How deep values may nest, and how many a file may hold (a binary list may name one object
// from many places, so that a small file stands for a huge tree).
constexpr std::size_t KPlistDepth = 512;
constexpr std::size_t KPlistValues = std::size_t(1) << 20;

// The value of a file, or why there is none.
struct TPlistResult {
  std::optional<TPlistValue> Value;
  std::string Problem;
};

// The value of bytes in either form (told by their first bytes); else the problem in words.
TPlistResult ReadPropertyList(std::string_view bytes);

// The same for each form alone.
TPlistResult ReadXmlPropertyList(std::string_view bytes);
TPlistResult ReadBinaryPropertyList(std::string_view bytes);

// The value of key in dict, the last where it is there twice; null if none or not a dict.
const TPlistValue* PlistEntry(const TPlistValue& dict, std::string_view key);
