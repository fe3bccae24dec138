// Any bytes as string content: the string kernels agree with the character-by-character
// reference (tests/string_reference.h) on where the content stops, whether it closed and its
// form, and, where the content is accepted, on every byte of each rewriting.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "json_string.h"
#include "string_reference.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const TStringScan expected = ReferenceScan(data, data + size);
  const TStringScan scan = ScanStringContent(data, data + size);
  Require(scan.Stop == expected.Stop && scan.Closed == expected.Closed);
  if (scan.Closed) Require(scan.Form == expected.Form);

  const std::string_view content(reinterpret_cast<const char*>(data), size);
  if (!IsAcceptedContent(content)) return 0;
  const std::string reply = ReferenceRewrite(content, true);
  const std::string text = ReferenceRewrite(content, false);
  // The room that the rewriting functions make before they write, and writing in place, rely on
  // this.
  Require(reply.size() <= size && text.size() <= size);
  std::string out = "x";
  AppendEscapedStringContent(out, content);
  Require(out == "x" + reply);
  out = "x";
  AppendDecodedStringContent(out, content);
  Require(out == "x" + text);
  std::string buffer(content);
  Require(std::string_view(buffer.data(), EscapeStringContentInPlace(buffer.data(), buffer)) ==
          reply);
  // With the reader's form of the content, found at its closing quotation mark.
  const std::string string = std::string(content) + '"';
  const auto* p = reinterpret_cast<const std::uint8_t*>(string.data());
  if (ReferenceScan(p, p + string.size()).Form == TStringForm::Irregular) return 0;
  out.clear();
  AppendEscapedStringContent(out, content, true);
  Require(out == reply);
  buffer = content;
  Require(std::string_view(buffer.data(),
                           EscapeStringContentInPlace(buffer.data(), buffer, true)) == reply);
  return 0;
}
