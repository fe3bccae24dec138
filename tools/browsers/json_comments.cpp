#include "json_comments.h"

std::size_t CommentEnd(std::string_view text, std::size_t i) {
  if (text[i] != '/' || i + 1 >= text.size()) return std::string_view::npos;
  if (text[i + 1] == '/') {
    const std::size_t end = text.find('\n', i + 2);
    return end == std::string_view::npos ? text.size() : end;
  }
  if (text[i + 1] != '*') return std::string_view::npos;
  const std::size_t close = text.find("*/", i + 2);
  return close == std::string_view::npos ? close : close + 2;
}

TCommentFreeText WithoutComments(std::string_view text) {
  TCommentFreeText out{std::string(text)};
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') ++i;  // the escaped byte cannot end the string
      inString = c != '"';
      continue;
    }
    if (c == '"') {
      inString = true;
      continue;
    }
    const std::size_t end = CommentEnd(text, i);
    if (end == std::string_view::npos) continue;
    if (!out.HadComments) out.FirstComment = i;
    out.HadComments = true;
    for (std::size_t j = i; j < end; ++j) {
      if (text[j] != '\n' && text[j] != '\r') out.Text[j] = ' ';
    }
    i = end - 1;
  }
  return out;
}
