#include "json_comments.h"

#include <gtest/gtest.h>

namespace {

TEST(WithoutComments, BlanksCommentsOutsideStringsAndKeepsTheLength) {
  struct TCase {
    const char* Text;
    const char* Blanked;
    bool HadComments;
  };
  const TCase cases[] = {
      {R"({"a": 1})", R"({"a": 1})", false},
      {"{/* c */\"a\": 1}", "{       \"a\": 1}", true},
      {"{\"a\": 1 // c\n}", "{\"a\": 1     \n}", true},
      {"{\"a\": 1 // c\r\n}", "{\"a\": 1     \r\n}", true},
      {"{\"a\": 1} // to the end", "{\"a\": 1}              ", true},
      {"{/* one\ntwo */}", "{      \n      }", true},
      {R"({"/* no */": "// no"})", R"({"/* no */": "// no"})", false},
      {R"({"\"/* no": 1})", R"({"\"/* no": 1})", false},
      {R"({"\\" /* c */: 1})", R"({"\\"        : 1})", true},
      // For the reader to refuse: a comment that never ends, a lone slash.
      {"{/* c }", "{/* c }", false},
      {"{/ 1}", "{/ 1}", false},
  };
  for (const TCase& c : cases) {
    const TCommentFreeText out = WithoutComments(c.Text);
    EXPECT_EQ(out.Text, c.Blanked) << c.Text;
    EXPECT_EQ(out.HadComments, c.HadComments) << c.Text;
  }
  EXPECT_EQ(WithoutComments("{\"a\": 1 /* c */}").FirstComment, 8u);
}

}  // namespace
