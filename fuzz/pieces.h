#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// A fuzz input split into the sizes of the pieces it is fed in and the rest.
struct TPiecedInput {
  std::vector<std::size_t> Pieces;  // 1 to 256 each; none when the input names none
  std::string_view Rest;
};

// The first byte's low four bits say how many of the next bytes are piece sizes (a byte b is
// b + 1); the bytes after them are the rest. size must be at least 1.
inline TPiecedInput PiecedInput(const std::uint8_t* data, std::size_t size) {
  TPiecedInput input;
  const std::size_t count = std::min<std::size_t>(data[0] % 16, size - 1);
  for (std::size_t i = 0; i < count; ++i) input.Pieces.push_back(std::size_t(data[1 + i]) + 1);
  input.Rest = std::string_view(reinterpret_cast<const char*>(data) + 1 + count, size - 1 - count);
  return input;
}
