#include "log_printer.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

const std::string KTime = R"({"t":"2026-12-26T03:44:59.112Z")";

struct TCase {
  std::string Log;
  std::string Printed;
  bool Ok;
};

void Check(const TCase& c) {
  std::ostringstream out;
  std::string error;
  EXPECT_EQ(PrintLog(c.Log, out, error), c.Ok) << c.Log;
  EXPECT_EQ(out.str(), c.Printed) << c.Log;
  EXPECT_EQ(error.empty(), c.Ok) << c.Log << error;
}

TEST(PrintLog, PrintsEachLineOfTheLogAndOnlyThose) {
  const TCase cases[] = {
      {KTime + R"(,"session":7,"event":"start","what":"started /bin/h","args":[]})" + "\n",
       "03:44:59.112  [pid 7]  started /bin/h\n", true},
      {KTime + R"(,"from":"browser","len":16,"json":{"text":"hello"}})" + "\n",
       "03:44:59.112  browser > host  16 B  {\"text\":\"hello\"}\n", true},
      {KTime + R"(,"from":"host","len":2,"kept":false})",
       "03:44:59.112  host > browser  2 B  (not kept: over 1 MiB)\n", true},
      {KTime + R"(,"from":"host","stderr":"up\u001b[2J"})" + "\n\n",
       "03:44:59.112  host > browser  standard error: up\\x1B[2J\n", true},
      {KTime + R"(,"from":"host","len":3,"problem":"not JSON","hex":"616263"})" + "\n",
       "03:44:59.112  host > browser  3 B  not JSON\n", true},
      {"not a log line\n" + KTime + R"(,"what":"x"})" + "\n", "03:44:59.112  x\n", false},
      // A line with a time and nothing else leaves nothing of itself before the next line.
      {KTime + "}\n" + KTime + R"(,"what":"x"})" + "\n", "03:44:59.112  x\n", false},
      {KTime + R"(,"session":1})" + "\n", "", false},
  };
  for (const TCase& c : cases) Check(c);
}

// What a terminal would act on, and bytes cut from a character, are shown as \xHH.
TEST(PrintLog, ShowsNoControlCharacterAndNoPartOfACharacter) {
  const TCase cases[] = {
      {KTime + R"(,"session":"\u001b[2J","what":"x"})", "03:44:59.112  [pid \\x1B[2J]  x\n", true},
      {R"({"t":"2026-12-26T03:44:59.11\u00e9Z","what":"x"})", "03:44:59.11\\xC3  x\n", true},
      {KTime + R"(,"from":"host","len":"\u0007","kept":false})",
       "03:44:59.112  host > browser  \\x07 B  (not kept: over 1 MiB)\n", true},
      {KTime + ",\"from\":\"host\",\"len\":9,\"json\":[\"\x7F\xC2\x9B\",\t1]}",
       "03:44:59.112  host > browser  9 B  [\"\\x7F\\x9B\",\\x091]\n", true},
  };
  for (const TCase& c : cases) Check(c);
}

}  // namespace
