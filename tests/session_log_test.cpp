#include "session_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "hex.h"
#include "log_file.h"
#include "log_printer.h"

namespace {

struct TCase {
  const char* What;
  std::function<void(TSessionLog&)> Write;  // between a Begin and a Commit
  std::string Line;                         // without its time
  std::string Printed;                      // by --read-log's printer, without its time
};

void Frame(TSessionLog& log, TSide from, const char* hex) {
  const std::string payload = Hex(hex);
  log.Frame(from, payload.size(), payload, true);
}

std::vector<TCase> FrameCases() {
  return {
      {"a frame of strict UTF-8 JSON",
       [](TSessionLog& log) { Frame(log, TSide::Host, "{\"a\":\"caf<c3><a9>\"}"); },
       R"x("from":"host","len":13,"json":{"a":"café"}})x",
       "host > browser  13 B  {\"a\":\"café\"}"},
      {"line breaks in a frame's JSON become spaces",
       [](TSessionLog& log) { Frame(log, TSide::Browser, "[<0d><0a>1,<0a>2]"); },
       R"x("from":"browser","len":8,"json":[  1, 2]})x", "browser > host  8 B  [  1, 2]"},
      {"a frame whose UTF-8 is overlong, in hex",
       [](TSessionLog& log) { Frame(log, TSide::Host, "\"<c0><af>\""); },
       R"x("from":"host","len":4,"problem":"JSON whose UTF-8 is not all in its shortest form: an overlong form, a surrogate or a value past U+10FFFF at byte 1 (kept in hex)","hex":"22c0af22"})x",
       "host > browser  4 B  JSON whose UTF-8 is not all in its shortest form: an overlong form, a "
       "surrogate or a value past U+10FFFF at byte 1 (kept in hex)"},
      {"a frame of JSON after a byte-order mark, in hex",
       [](TSessionLog& log) { Frame(log, TSide::Host, "<ef><bb><bf>{}"); },
       R"x("from":"host","len":5,"problem":"JSON after a UTF-8 byte-order mark (kept in hex)","hex":"efbbbf7b7d"})x",
       "host > browser  5 B  JSON after a UTF-8 byte-order mark (kept in hex)"},
      {"a frame too large to keep",
       [](TSessionLog& log) { log.Frame(TSide::Host, 2000000, {}, false); },
       R"x("from":"host","len":2000000,"kept":false})x",
       "host > browser  2000000 B  (not kept: over 1 MiB)"},
      {"a line of a named session",
       [](TSessionLog& log) {
         log.NameSession(4321);
         Frame(log, TSide::Browser, "{}");
       },
       R"x("session":4321,"from":"browser","len":2,"json":{}})x",
       "[pid 4321]  browser > host  2 B  {}"},
  };
}

std::vector<TCase> OtherCases() {
  const std::string long5000(5000, 'a');
  std::string hex4096;
  for (int i = 0; i < 4096; ++i) hex4096 += "61";
  return {
      {"what is not a frame, in words and hex",
       [](TSessionLog& log) {
         log.NotAFrame(TSide::Host, "the host wrote text: 'up \"1\"'", "up\n");
       },
       R"x("from":"host","problem":"the host wrote text: 'up \"1\"'","hex":"75700a"})x",
       "host > browser  the host wrote text: 'up \"1\"'"},
      {"no more than 4096 bytes in hex",
       [long5000](TSessionLog& log) { log.NotAFrame(TSide::Browser, "x", long5000); },
       R"x("from":"browser","problem":"x","hex":")x" + hex4096 + "\"}", "browser > host  x"},
      {"a line of standard error, its line end and controls escaped",
       [](TSessionLog& log) { log.Errors(Hex("warn<0d><1b>[2J caf<ff>")); },
       R"x("from":"host","stderr":"warn\u000d\u001b[2J caf\ufffd"})x",
       "host > browser  standard error: warn\\x0D\\x1B[2J caf\xEF\xBF\xBD"},
      // A line feed in a line would make two: it is escaped.
      {"a line feed within a line of standard error", [](TSessionLog& log) { log.Errors("a\nb"); },
       R"x("from":"host","stderr":"a\u000ab"})x", "host > browser  standard error: a\\x0Ab"},
      {"an empty line of standard error", [](TSessionLog& log) { log.Errors(""); },
       R"x("from":"host","stderr":""})x", "host > browser  standard error: "},
      {"the end of the host",
       [](TSessionLog& log) {
         log.Event("exit", "the host exited with status 3; the host closed first",
                   R"x(,"exit":3,"first":"host")x");
       },
       R"x("event":"exit","what":"the host exited with status 3; the host closed first","exit":3,"first":"host"})x",
       "the host exited with status 3; the host closed first"},
  };
}

// What the printer prints of text, each line without its time.
std::string Printed(const std::string& text) {
  std::ostringstream out;
  std::string error;
  EXPECT_TRUE(PrintLog(text, out, error)) << error;
  std::istringstream in(out.str());
  std::string printed;
  for (std::string line; std::getline(in, line);)
    printed += line.substr(std::min<std::size_t>(line.size(), 14));
  return printed;
}

// Each case's one line, and what the printer reads back of it.
void Check(const std::vector<TCase>& cases) {
  for (const TCase& c : cases) {
    TLogFile file;
    file.Log().Begin(file.Log().Mark());
    c.Write(file.Log());
    file.Log().Commit();
    const std::string text = file.Close();
    ASSERT_FALSE(text.empty()) << c.What;
    EXPECT_EQ(text.find('\n'), text.size() - 1) << c.What << ": not one line";
    const std::size_t cut = text.find("\",", 6);
    EXPECT_EQ(text.substr(cut + 2, text.size() - cut - 3), c.Line) << c.What;
    EXPECT_EQ(Printed(text), c.Printed) << c.What;
  }
}

TEST(SessionLog, AFrameIsJSONWhereItIsStrictUTF8JSONElseHex) {
  Check(FrameCases());
}

TEST(SessionLog, WhatIsNotAFrameStandardErrorAndEventsAreOneLineEach) {
  Check(OtherCases());
}

}  // namespace
