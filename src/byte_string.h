#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

// A counted byte string of at most 2^31 - 1 bytes whose storage is taken whole, uninitialised.
class TByteString {
 public:
  // Storage for length bytes (length >= 1). Raises EIntOverflow when the length and the
  // string's overhead do not fit a signed 32-bit count, EOutOfMemory when it cannot be had.
  static TByteString Allocate(std::int32_t length);

  char* Data() { return FData.get(); }
  std::size_t Size() const { return FSize; }
  std::string_view View() const { return {FData.get(), FSize}; }

 private:
  TByteString(std::unique_ptr<char[]> data, std::size_t size)
      : FData(std::move(data)), FSize(size) {}

  std::unique_ptr<char[]> FData;
  std::size_t FSize;
};
