#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// A small ELF file of either class and byte order: a PT_INTERP, a PT_LOAD over the whole file
// at address 0x10000, and a PT_DYNAMIC whose string table is found through it.
struct TElfFixture {
  bool Wide = true;
  bool Big = false;
  std::string Interpreter;
  std::vector<std::pair<std::uint64_t, std::string>> Dynamic;  // tag, string

  std::string Bytes() const {
    const std::size_t word = Wide ? 8 : 4;
    const std::size_t header = Wide ? 64 : 52, entry = Wide ? 56 : 32;
    const std::size_t segments = 3, base = 0x10000;
    std::string strings(1, '\0');
    std::vector<std::pair<std::uint64_t, std::uint64_t>> tags;
    for (const auto& [tag, text] : Dynamic) {
      tags.emplace_back(tag, strings.size());
      strings += text + '\0';
    }
    const std::size_t interpAt = header + segments * entry;
    const std::size_t stringsAt = interpAt + Interpreter.size() + 1;
    const std::size_t dynamicAt = stringsAt + strings.size();
    tags.emplace_back(5, base + stringsAt);  // DT_STRTAB, an address
    tags.emplace_back(0, 0);
    const std::size_t size = dynamicAt + tags.size() * 2 * word;
    std::string out(size, '\0');
    const auto put = [&](std::size_t at, std::uint64_t value, std::size_t width) {
      for (std::size_t i = 0; i < width; ++i) {
        out[Big ? at + width - 1 - i : at + i] = char(value >> (8 * i) & 0xFF);
      }
    };
    out.replace(0, 4,
                "\x7f"
                "ELF");
    out[4] = Wide ? 2 : 1;
    out[5] = Big ? 2 : 1;
    put(Wide ? 0x20 : 0x1C, header, word);
    put(Wide ? 0x36 : 0x2A, entry, 2);
    put(Wide ? 0x38 : 0x2C, segments, 2);
    const auto segment = [&](std::size_t i, std::uint32_t type, std::size_t at, std::size_t bytes) {
      const std::size_t s = header + i * entry;
      put(s, type, 4);
      put(s + (Wide ? 8 : 4), at, word);
      put(s + (Wide ? 16 : 8), base + at, word);
      put(s + (Wide ? 32 : 16), bytes, word);
    };
    segment(0, 3, interpAt, Interpreter.size() + 1);
    segment(1, 1, 0, size);
    segment(2, 2, dynamicAt, tags.size() * 2 * word);
    out.replace(interpAt, Interpreter.size(), Interpreter);
    out.replace(stringsAt, strings.size(), strings);
    for (std::size_t i = 0; i < tags.size(); ++i) {
      put(dynamicAt + 2 * i * word, tags[i].first, word);
      put(dynamicAt + (2 * i + 1) * word, tags[i].second, word);
    }
    return out;
  }
};
