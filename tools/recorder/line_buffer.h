#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

// Bytes of log lines, written in place: a frame's line is put straight at the end, at a size
// known only once it is written. A std::string would take it through a copy on the stack, or
// fill with zeros the room it is written into.
class TLineBuffer {
 public:
  TLineBuffer() = default;
  TLineBuffer(TLineBuffer&& other) noexcept
      : FData(std::move(other.FData)),
        FSize(std::exchange(other.FSize, 0)),
        FCapacity(std::exchange(other.FCapacity, 0)) {}
  TLineBuffer& operator=(TLineBuffer&& other) noexcept {
    swap(other);
    return *this;
  }
  TLineBuffer(const TLineBuffer&) = delete;
  TLineBuffer& operator=(const TLineBuffer&) = delete;
  void swap(TLineBuffer& other) noexcept {
    std::swap(FData, other.FData);
    std::swap(FSize, other.FSize);
    std::swap(FCapacity, other.FCapacity);
  }

  std::size_t size() const { return FSize; }
  std::size_t capacity() const { return FCapacity; }
  bool empty() const { return FSize == 0; }
  void clear() { FSize = 0; }
  std::string_view View() const { return {FData.get(), FSize}; }

  // At least count bytes of room after the end, to be written and then taken with Grow.
  char* Room(std::size_t count) {
    if (FCapacity - FSize < count) Reserve(FSize + count);
    return FData.get() + FSize;
  }
  void Grow(std::size_t count) { FSize += count; }
  void Append(std::string_view bytes) {
    std::memcpy(Room(bytes.size()), bytes.data(), bytes.size());
    FSize += bytes.size();
  }
  TLineBuffer& operator+=(std::string_view bytes) {
    Append(bytes);
    return *this;
  }
  void Reserve(std::size_t count) {
    if (count <= FCapacity) return;
    // Doubled, so that a piece's lines are copied over a few times at most.
    const std::size_t capacity = count > 2 * FCapacity ? count : 2 * FCapacity;
    std::unique_ptr<char[]> data(new char[capacity]);
    if (FSize > 0) std::memcpy(data.get(), FData.get(), FSize);
    FData = std::move(data);
    FCapacity = capacity;
  }

 private:
  std::unique_ptr<char[]> FData;
  std::size_t FSize = 0;
  std::size_t FCapacity = 0;
};
