// Any text through the comment stripper: it keeps the text's length and every byte outside
// comments, blanks the first comment's bytes but its line breaks, says where that comment is,
// and leaves nothing for a second pass. Where Chromium's reader takes the text, the stripped
// text reads as the same JSON but for white space.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json_comments.h"
#include "json_reader.h"
#include "manifest_dialect.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

constexpr std::size_t KNone = std::string_view::npos;

bool IsLineBreak(char c) {
  return c == '\n' || c == '\r';
}

// json without the white space outside its strings, which comments turn into.
std::string Squeezed(std::string_view json) {
  std::string out;
  bool inString = false;
  for (std::size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (!inString && (c == ' ' || c == '\t' || IsLineBreak(c))) continue;
    out += c;
    if (inString && c == '\\' && i + 1 < json.size()) {
      out += json[++i];
    } else if (c == '"') {
      inString = !inString;
    }
  }
  return out;
}

// The first comment: where it starts, the stripper's and CommentEnd's view of it agree.
void CheckFirstComment(std::string_view text, const TCommentFreeText& out) {
  const std::size_t first = out.FirstComment;
  Require(first + 1 < text.size() && text[first] == '/');
  const std::size_t end = CommentEnd(text, first);
  Require(end != KNone && end >= first + 2 && end <= text.size());
  if (text[first + 1] == '/') {
    Require(end == text.size() || text[end] == '\n');
  } else {
    Require(text[first + 1] == '*' && end >= first + 4 && text.substr(end - 2, 2) == "*/");
  }
  for (std::size_t j = first; j < end; ++j) {
    Require(out.Text[j] == (IsLineBreak(text[j]) ? text[j] : ' '));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const TCommentFreeText out = WithoutComments(text);
  Require(out.Text.size() == text.size());
  // Only blanks are written, never over a line break.
  std::size_t changed = KNone;
  for (std::size_t i = 0; i < size; ++i) {
    if (out.Text[i] == text[i]) continue;
    Require(out.Text[i] == ' ' && !IsLineBreak(text[i]));
    if (changed == KNone) changed = i;
  }
  // Every comment starts with a slash, which is blanked: comments found change the text.
  Require(out.HadComments == (changed != KNone));
  if (out.HadComments) {
    Require(out.FirstComment == changed);
    CheckFirstComment(text, out);
  }
  const TCommentFreeText again = WithoutComments(out.Text);
  Require(!again.HadComments && again.Text == out.Text);

  const TDialectText read = AsBrowserReads(text, TBrowserFamily::Chromium);
  if (!read.Problem.empty()) return 0;
  const TDialectText stripped = AsBrowserReads(out.Text, TBrowserFamily::Chromium);
  Require(stripped.Problem.empty());
  Require(Squeezed(stripped.Json) == Squeezed(read.Json));
  Require(ParseJSON(stripped.Json).Status == ParseJSON(read.Json).Status);
  return 0;
}
