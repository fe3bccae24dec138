#include "elf_paths.h"

#include <optional>
#include <sstream>

namespace {

// Bounds against a file made to keep the reader busy: more than any real program has.
constexpr std::uint64_t KHeadersAtMost = 512;
constexpr std::uint64_t KDynamicAtMost = 4096;
constexpr std::size_t KStringAtMost = 4096;
constexpr std::size_t KFoldersAtMost = 256;

constexpr std::uint32_t KLoad = 1, KDynamic = 2, KInterp = 3;
constexpr std::uint64_t KNeeded = 1, KStrtab = 5, KRpath = 15, KRunpath = 29;

struct TSegment {
  std::uint32_t Type = 0;
  std::uint64_t Offset = 0, Address = 0, Size = 0;
};

// Reads the fields of one class and byte order.
class TElfFile {
 public:
  TElfFile(const TReadAt& readAt, bool wide, bool big) : FReadAt(readAt), FWide(wide), FBig(big) {}

  // The unsigned field of size bytes at offset; none past the end.
  std::optional<std::uint64_t> Field(std::uint64_t offset, std::size_t size) const {
    const std::string bytes = FReadAt(offset, size);
    if (bytes.size() != size) return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
      const auto byte = static_cast<unsigned char>(bytes[FBig ? i : size - 1 - i]);
      value = value << 8 | byte;
    }
    return value;
  }
  // A word: 8 bytes in a 64-bit file, 4 in a 32-bit one.
  std::optional<std::uint64_t> Word(std::uint64_t offset) const {
    return Field(offset, FWide ? 8 : 4);
  }
  // The string at offset; none where it does not end within the bound (or the file).
  std::optional<std::string> String(std::uint64_t offset) const {
    const std::string bytes = FReadAt(offset, KStringAtMost);
    const std::size_t end = bytes.find('\0');
    if (end == std::string::npos) return std::nullopt;
    return bytes.substr(0, end);
  }
  std::vector<TSegment> Segments() const;
  // The file offset of a virtual address, through the loaded segments.
  std::optional<std::uint64_t> OffsetOf(const std::vector<TSegment>& segments,
                                        std::uint64_t address) const {
    for (const TSegment& s : segments) {
      if (s.Type == KLoad && address >= s.Address && address - s.Address < s.Size) {
        return address - s.Address + s.Offset;
      }
    }
    return std::nullopt;
  }
  bool Wide() const { return FWide; }

 private:
  const TReadAt& FReadAt;
  bool FWide;
  bool FBig;
};

std::vector<TSegment> TElfFile::Segments() const {
  const auto table = Word(FWide ? 0x20 : 0x1C);
  const auto entry = Field(FWide ? 0x36 : 0x2A, 2);
  const auto count = Field(FWide ? 0x38 : 0x2C, 2);
  std::vector<TSegment> segments;
  if (!table || !entry || !count) return segments;
  for (std::uint64_t i = 0; i < *count && i < KHeadersAtMost; ++i) {
    const std::uint64_t at = *table + i * *entry;
    const auto type = Field(at, 4);
    // 64-bit: type, flags, offset, address, physical address, size in the file; 32-bit: type,
    // offset, address, physical address, size in the file.
    const auto offset = Word(at + (FWide ? 8 : 4));
    const auto address = Word(at + (FWide ? 16 : 8));
    const auto size = Word(at + (FWide ? 32 : 16));
    if (!type || !offset || !address || !size) break;
    segments.push_back({std::uint32_t(*type), *offset, *address, *size});
  }
  return segments;
}

void Split(const std::string& list, TElfPaths& paths) {
  std::istringstream parts(list);
  std::vector<std::string>& into = paths.Folders;
  for (std::string part; std::getline(parts, part, ':');) into.push_back(part);
  if (!list.empty() && list.back() == ':') into.emplace_back();
  if (into.size() > KFoldersAtMost) {
    into.resize(KFoldersAtMost);
    paths.Complete = false;
  }
}

void ReadDynamic(const TElfFile& file, const std::vector<TSegment>& segments,
                 const TSegment& dynamic, TElfPaths& paths) {
  const std::uint64_t entry = file.Wide() ? 16 : 8;
  std::optional<std::uint64_t> strings;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> named;  // tag, string offset
  // The loader reads the table at its address, up to its null entry, whatever its size says.
  const std::uint64_t table = file.OffsetOf(segments, dynamic.Address).value_or(dynamic.Offset);
  std::uint64_t i = 0;
  for (; i < KDynamicAtMost; ++i) {
    const auto tag = file.Word(table + i * entry);
    const auto value = file.Word(table + i * entry + entry / 2);
    if (!tag || !value || *tag == 0) break;
    if (*tag == KStrtab) strings = file.OffsetOf(segments, *value);
    if (*tag == KNeeded || *tag == KRpath || *tag == KRunpath) named.emplace_back(*tag, *value);
  }
  if (i == KDynamicAtMost) paths.Complete = false;
  if (!strings) return;
  for (const auto& [tag, offset] : named) {
    const std::optional<std::string> text = file.String(*strings + offset);
    if (!text) {
      // Cut here, what the loader reads past the cut would go unseen.
      paths.Complete = false;
      continue;
    }
    if (tag == KNeeded) {
      paths.Needed.push_back(*text);
    } else {
      Split(*text, paths);
    }
  }
}

}  // namespace

TElfPaths ReadElfPaths(const TReadAt& readAt) {
  TElfPaths paths;
  const std::string ident = readAt(0, 16);
  if (ident.size() < 16 || ident.compare(0, 4,
                                         "\x7f"
                                         "ELF") != 0)
    return paths;
  const bool wide = ident[4] == 2;
  const bool big = ident[5] == 2;
  if ((ident[4] != 1 && !wide) || (ident[5] != 1 && !big)) return paths;
  paths.Elf = true;
  const TElfFile file(readAt, wide, big);
  const std::vector<TSegment> segments = file.Segments();
  for (const TSegment& segment : segments) {
    // The kernel takes the first.
    if (segment.Type == KInterp && paths.Interpreter.empty()) {
      const std::optional<std::string> interpreter = file.String(segment.Offset);
      paths.Interpreter = interpreter.value_or(std::string());
      if (!interpreter) paths.Complete = false;
    }
    if (segment.Type == KDynamic) ReadDynamic(file, segments, segment, paths);
  }
  return paths;
}
