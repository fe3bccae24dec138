#pragma once

#include <string>
#include <string_view>

// JSON text with the C-style comments that Chromium's reader allows (// to the end of the
// line, /* to */) taken out, so that a strict reader can read what Chromium reads.

struct TCommentFreeText {
  std::string Text;  // the same length: each comment's bytes are spaces, its line breaks kept
  bool HadComments = false;
  std::size_t FirstComment = 0;  // byte offset of the first comment, when HadComments
};

// text with its comments outside strings blanked. A /* without its */ is left as it is, for the
// reader to refuse.
TCommentFreeText WithoutComments(std::string_view text);

// One past the end of the comment that starts at text[i], or npos for none there or a /* that
// never ends. A // comment ends at a line feed, which is not part of it: Chromium's reader takes
// a carriage return alone as part of the comment.
std::size_t CommentEnd(std::string_view text, std::size_t i);
