// The binary form, "bplist00": objects one after another, a table of their offsets, and a
// trailer of 32 bytes that says how wide the offsets and the references between objects are.
// Every offset, count and reference is checked against the file before it is followed.

#include <algorithm>
#include <string>

#include "property_list.h"
#include "utf8.h"

namespace {

constexpr std::size_t KHeader = 8;
constexpr std::size_t KTrailer = 32;

// The unsigned big-endian number of size bytes at at (the caller has checked the range).
std::uint64_t BigEndian(std::string_view bytes, std::size_t at, std::size_t size) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < size; ++i)
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

struct TTrailer {
  std::size_t OffsetSize = 0;
  std::size_t RefSize = 0;
  std::size_t Objects = 0;  // at most the file's size, once checked
  std::size_t Top = 0;
  std::size_t Table = 0;  // where the offset table starts; every object lies before it
};

// The trailer, or why it cannot be one.
std::string ReadTrailer(std::string_view bytes, TTrailer& t) {
  if (bytes.size() < KHeader + 1 + KTrailer) return "too short for a binary property list";
  // CoreFoundation compares "bplist0" alone, whatever the last digit.
  if (bytes.substr(0, KHeader - 1) != "bplist0")
    return "a binary property list of another version than 0x";
  const std::size_t at = bytes.size() - KTrailer;
  t.OffsetSize = static_cast<unsigned char>(bytes[at + 6]);
  t.RefSize = static_cast<unsigned char>(bytes[at + 7]);
  const std::uint64_t objects = BigEndian(bytes, at + 8, 8);
  const std::uint64_t top = BigEndian(bytes, at + 16, 8);
  const std::uint64_t table = BigEndian(bytes, at + 24, 8);
  if (t.OffsetSize < 1 || t.OffsetSize > 8 || t.RefSize < 1 || t.RefSize > 8)
    return "its trailer gives offsets or references of " + std::to_string(t.OffsetSize) + " and " +
           std::to_string(t.RefSize) + " bytes, not 1 to 8";
  if (table < KHeader + 1 || table >= at) return "its offset table lies outside the file";
  t.Table = static_cast<std::size_t>(table);
  if (objects == 0 || objects > (at - t.Table) / t.OffsetSize)
    return "its trailer counts " + std::to_string(objects) +
           " objects, which the offset table does not hold";
  if (top >= objects) return "its top object is not in the offset table";
  t.Objects = static_cast<std::size_t>(objects);
  t.Top = static_cast<std::size_t>(top);
  return {};
}

class TBinaryReader {
 public:
  TBinaryReader(std::string_view bytes, const TTrailer& trailer)
      : FBytes(bytes), FT(trailer), FOpen(trailer.Objects, false) {}

  // Object number object into out; false with Problem set.
  bool Read(std::size_t object, std::size_t depth, TPlistValue& out);
  std::string Problem;

 private:
  bool Fail(std::string why) {
    Problem = std::move(why);
    return false;
  }
  // Whether count items of unit bytes each fit from at up to the offset table.
  bool Fits(std::size_t at, std::uint64_t count, std::size_t unit) const {
    return at <= FT.Table && count <= (FT.Table - at) / unit;
  }
  bool Count(std::size_t at, unsigned info, std::uint64_t& count, std::size_t& next);
  bool Scalar(std::size_t at, unsigned type, unsigned info, TPlistValue& out);
  bool Text(std::size_t at, unsigned type, unsigned info, TPlistValue& out);
  bool Container(std::size_t at, unsigned type, unsigned info, std::size_t depth, TPlistValue& out);
  bool Refs(std::size_t at, std::uint64_t count, std::vector<std::size_t>& refs);

  std::string_view FBytes;
  TTrailer FT;
  std::vector<bool> FOpen;  // the objects being read, from the top one down: a cycle's mark
  std::size_t FValues = 0;
};

bool TBinaryReader::Read(std::size_t object, std::size_t depth, TPlistValue& out) {
  if (depth > KPlistDepth) return Fail("nested more than " + std::to_string(KPlistDepth) + " deep");
  if (++FValues > KPlistValues)
    return Fail("more than " + std::to_string(KPlistValues) + " values (objects named many times)");
  const std::uint64_t at64 = BigEndian(FBytes, FT.Table + object * FT.OffsetSize, FT.OffsetSize);
  if (at64 < KHeader || at64 >= FT.Table)
    return Fail("object " + std::to_string(object) + " has an offset outside the objects");
  const auto at = static_cast<std::size_t>(at64);
  const auto marker = static_cast<unsigned char>(FBytes[at]);
  const unsigned type = marker >> 4U;
  const unsigned info = marker & 15U;
  if (type == 0xA || type == 0xD) {
    if (FOpen[object]) return Fail("object " + std::to_string(object) + " contains itself");
    FOpen[object] = true;
    const bool read = Container(at, type, info, depth, out);
    FOpen[object] = false;
    return read;
  }
  if (type == 0x4 || type == 0x5 || type == 0x6) return Text(at, type, info, out);
  return Scalar(at, type, info, out);
}

// A count in the marker's low half, or (15) in an integer object after it.
bool TBinaryReader::Count(std::size_t at, unsigned info, std::uint64_t& count, std::size_t& next) {
  next = at + 1;
  count = info;
  if (info != 15) return true;
  if (!Fits(next, 1, 1)) return Fail("a count runs past the objects");
  const auto marker = static_cast<unsigned char>(FBytes[next]);
  const std::size_t size = std::size_t(1) << (marker & 15U);
  if ((marker >> 4U) != 0x1 || (marker & 15U) > 3)
    return Fail("a count at offset " + std::to_string(next) + " is not an integer");
  if (!Fits(next + 1, size, 1)) return Fail("a count runs past the objects");
  count = BigEndian(FBytes, next + 1, size);
  next += 1 + size;
  return true;
}

bool TBinaryReader::Scalar(std::size_t at, unsigned type, unsigned info, TPlistValue& out) {
  std::size_t size = 0;
  if (type == 0x0 && (info == 8 || info == 9)) {
    out.Kind = TPlistKind::Boolean;
    out.Boolean = info == 9;
  } else if ((type == 0x0 && info == 0) || type == 0xC) {
    // Null, and a set (its members not read): neither is a property list type.
    out.Kind = TPlistKind::Other;
  } else if (type == 0x1 && info <= 4) {
    size = std::size_t(1) << info;
    out.Kind = TPlistKind::Integer;
  } else if (type == 0x2 && (info == 2 || info == 3)) {
    size = std::size_t(1) << info;
    out.Kind = TPlistKind::Real;
  } else if (type == 0x3 && info == 3) {
    size = 8;
    out.Kind = TPlistKind::Date;
  } else if (type == 0x8) {
    size = info + 1;
    out.Kind = TPlistKind::Other;  // a keyed archive's UID
  } else {
    return Fail("an unknown object marker " + std::to_string((type << 4U) | info) + " at offset " +
                std::to_string(at));
  }
  if (!Fits(at + 1, size, 1))
    return Fail("an object at offset " + std::to_string(at) + " runs past the objects");
  if (out.Kind == TPlistKind::Integer) {
    // 8 bytes are signed; 16 bytes stand for a 128-bit number, of which the low 64 are kept.
    const std::size_t low = size > 8 ? 8 : size;
    out.Integer = static_cast<std::int64_t>(BigEndian(FBytes, at + 1 + size - low, low));
  }
  return true;
}

// Data (its bytes not kept), an ASCII string, or a UTF-16 (big-endian) string.
bool TBinaryReader::Text(std::size_t at, unsigned type, unsigned info, TPlistValue& out) {
  std::uint64_t count = 0;
  std::size_t next = 0;
  if (!Count(at, info, count, next)) return false;
  const std::size_t unit = type == 0x6 ? 2 : 1;
  if (!Fits(next, count, unit))
    return Fail("a string at offset " + std::to_string(at) + " runs past the objects");
  const std::string_view body = FBytes.substr(next, static_cast<std::size_t>(count) * unit);
  out.Kind = type == 0x4 ? TPlistKind::Data : TPlistKind::String;
  if (type == 0x4) return true;
  if (type == 0x5) {
    for (const char c : body) {
      if (static_cast<unsigned char>(c) >= 0x80)
        return Fail("an ASCII string at offset " + std::to_string(at) + " has a byte over 7f");
    }
    out.Text = body;
    return true;
  }
  out.Text = PlistUtf16(body, true);
  return true;
}

bool TBinaryReader::Refs(std::size_t at, std::uint64_t count, std::vector<std::size_t>& refs) {
  if (!Fits(at, count, FT.RefSize)) return Fail("a list of objects runs past the objects");
  refs.reserve(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
    const std::uint64_t ref = BigEndian(FBytes, at + i * FT.RefSize, FT.RefSize);
    if (ref >= FT.Objects)
      return Fail("a reference to object " + std::to_string(ref) + " of " +
                  std::to_string(FT.Objects));
    refs.push_back(static_cast<std::size_t>(ref));
  }
  return true;
}

// An array (0xA) or a dict (0xD: its keys' references, then its values').
bool TBinaryReader::Container(std::size_t at, unsigned type, unsigned info, std::size_t depth,
                              TPlistValue& out) {
  std::uint64_t count = 0;
  std::size_t next = 0;
  if (!Count(at, info, count, next)) return false;
  const bool dict = type == 0xD;
  std::vector<std::size_t> refs;
  if (dict && count > FT.Table) return Fail("a list of objects runs past the objects");
  if (!Refs(next, dict ? count * 2 : count, refs)) return false;
  out.Kind = dict ? TPlistKind::Dict : TPlistKind::Array;
  if (!dict) {
    out.Items.resize(refs.size());
    for (std::size_t i = 0; i < refs.size(); ++i) {
      if (!Read(refs[i], depth + 1, out.Items[i])) return false;
    }
    return true;
  }
  const std::size_t half = refs.size() / 2;
  for (std::size_t i = 0; i < half; ++i) {
    TPlistValue key, value;
    if (!Read(refs[i], depth + 1, key)) return false;
    if (key.Kind != TPlistKind::String)
      return Fail("a dict at offset " + std::to_string(at) + " has a key that is not a string");
    if (!Read(refs[half + i], depth + 1, value)) return false;
    // CoreFoundation adds each entry to the dict: a key named again keeps its first value.
    if (std::find(out.Keys.begin(), out.Keys.end(), key.Text) != out.Keys.end()) continue;
    out.Keys.push_back(std::move(key.Text));
    out.Items.push_back(std::move(value));
  }
  return true;
}

}  // namespace

TPlistResult ReadBinaryPropertyList(std::string_view bytes) {
  TTrailer trailer;
  TPlistResult result;
  result.Problem = ReadTrailer(bytes, trailer);
  if (!result.Problem.empty()) return result;
  TBinaryReader reader(bytes, trailer);
  TPlistValue top;
  if (reader.Read(trailer.Top, 0, top)) {
    result.Value = std::move(top);
  } else {
    result.Problem = reader.Problem;
  }
  return result;
}
