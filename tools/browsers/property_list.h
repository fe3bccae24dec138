#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A property list, as macOS keeps preferences (managed ones among them): the XML form (UTF-8,
// UTF-16 with a byte-order mark, or ISO-8859-1 where it says so) and the binary form
// ("bplist0"), read from bytes alone, bounded against hostile files.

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

// UTF-16 code units (two bytes each, big- or little-endian) as UTF-8, pairs joined and a lone
// half of a pair made U+FFFD, as CoreFoundation's strings take them.
std::string PlistUtf16(std::string_view units, bool bigEndian);

// The value of key in dict, the last where it is there twice (each reader keeps one of a key
// named twice: the first in the binary form, the last in XML, as CoreFoundation does); null
// if none or not a dict.
const TPlistValue* PlistEntry(const TPlistValue& dict, std::string_view key);
