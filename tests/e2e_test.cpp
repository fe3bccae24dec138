#include <gtest/gtest.h>

#include <cerrno>

#include <string>
#include <vector>

#include "hex.h"
#include "host_process.h"

namespace {

using namespace std::chrono_literals;

std::string Reply(std::string_view echoed) {
  return Frame("{\"echo\": \"" + std::string(echoed) + "\"}");
}

const std::string KProbe = Frame(R"({"text": "next"})");
const std::string KProbeReply = Reply("next");

void ExpectClean(const THostResult& result, const std::string& expectedStdout, int status) {
  EXPECT_FALSE(result.TimedOut);
  EXPECT_EQ(result.Signal, 0);
  EXPECT_EQ(ShowBytes(result.Stdout), ShowBytes(expectedStdout));
  EXPECT_EQ(result.ExitStatus, status);
  EXPECT_EQ(result.Stderr, "");
}

TEST(Host, AnswersHelloWithOneFrameOfSeventeenBytes) {
  const THostResult result = RunHost(Frame(R"({"text": "hello"})"));
  ExpectClean(result, Hex("<11><00><00><00>") + R"({"echo": "hello"})", 0);
}

TEST(Host, AnswersEachObjectWithATextMember) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"text": "caf<c3><a9>"})", "caf<c3><a9>"},
      {R"({"text": "caf\u00e9"})", "caf<c3><a9>"},
      {R"({"text": "say \"hi\" \\ bye\n"})", R"(say \"hi\" \\ bye\n)"},
      {R"({"text": "\ud83d\ude00 \uD800"})", "<f0><9f><98><80> <ef><bf><bd>"},
      {R"({"text": "tab<7f>\t\u0001"})", R"(tab<7f>\t\u0001)"},
      {R"({"text": 5})", "5"},
      {R"({"text": -1.5e3})", "-1500"},
      {R"({"text": 123456789012})", "123456789012"},
      {R"({"text": 0.1})", "0.1"},
      {R"({"text": true})", "true"},
      {R"({"text": false})", "false"},
      {R"({"text": null})", "null"},
      {R"({"text": [1, 2]})", ""},
      {R"({"text": {"a": 1}})", ""},
      {R"({"text": "first", "text": "second"})", "first"},
      {R"({"a": {"text": "inner"}, "text": "outer"})", "outer"},
      {R"({"t\u0065xt": "escaped name"})", "escaped name"},
      {R"({"text": "crlf"}<0d><0a>)", "crlf"},
      {R"(<ef><bb><bf>{"text": "bom"})", "bom"},
      {R"(   {"text": "spaces"})", "spaces"},
      {R"({"text": "x", "n": 1e999999})", "x"},  // numbers elsewhere are never converted
  };
  for (const auto& [payload, echoed] : cases) {
    SCOPED_TRACE(payload);
    ExpectClean(RunHost(Frame(Hex(payload))), Reply(Hex(echoed)), 0);
  }
}

TEST(Host, PassesOverWhatIsNotAnObjectWithText) {
  const char* cases[] = {
      R"({"text": "x"} !)",
      R"({"text": "x"}{})",
      R"([{"text": "x"}])",
      R"("text")",
      R"({"text": "x")",
      R"({"TEXT": "x"})",
      R"({"other": 1})",
      R"({})",
      "5",
      "null",
      "<ef><bb><bf>",
      "{'text': 'x'}",
      R"({"text": "x",})",
      R"({"text": 01})",
      " ",
  };
  for (const char* payload : cases) {
    SCOPED_TRACE(payload);
    ExpectClean(RunHost(Frame(Hex(payload)) + KProbe), KProbeReply, 0);
  }
}

TEST(Host, RepliesInOrderOnePerMessage) {
  const std::string input = Frame(R"({"text": "one"})") + Frame("[]") +
                            Frame(R"({"text": "two"})") + Frame(R"({"text": 3})");
  ExpectClean(RunHost(input), Reply("one") + Reply("two") + Reply("3"), 0);
}

TEST(Host, NonPositiveLengthsReadNoPayload) {
  // After a length of 0 or below, the next four bytes are the next length.
  ExpectClean(RunHost(LengthField(0) + KProbe), KProbeReply, 0);
  ExpectClean(RunHost(LengthField(0x80000000u) + KProbe), KProbeReply, 0);
  ExpectClean(RunHost(LengthField(0xFFFFFFFFu) + KProbe), KProbeReply, 0);
}

struct TErrorCase {
  std::string input;
  std::string expected;  // all of standard output
};

TEST(Host, AnErrorEndsTheHostWithItsLine) {
  const std::string hello = Frame(R"({"text": "hello"})");
  const std::string literal = "1." + std::string(150, '2') + "e5000";
  const TErrorCase cases[] = {
      {hello + hello + Frame(Hex(R"({"text": "a<ff>"})")) + hello,
       Reply("hello") + Reply("hello") +
           "EJSONException: UTF8: Type cannot be determined out of header byte at position 11\r\n"},
      {Frame(Hex(R"({"text": "<e2><9c>)")),
       "EJSONException: UTF8: A start byte not followed by enough continuation bytes in position "
       "10\r\n"},
      {Frame(Hex(R"({"text": "<e2><9c>x"})")),
       "EJSONException: UTF8: An unexpected continuation byte in 3-byte UTF8 in position 12\r\n"},
      {Frame(R"({"text": 1e309})"), "EOverflow: Floating point overflow\r\n"},
      {Frame(R"({"text": 1234567890e5})"),
       "EConvertError: '1234567890e5' is not a valid integer value\r\n"},
      {Frame(R"({"text": 1e5000})"),
       "EConvertError: '1e5000' is not a valid floating point value\r\n"},
      {Frame(R"({"text": )" + literal + "}"),
       "EConvertError: '" + literal + "' is not a valid floating point value\r\n"},
      {LengthField(0x7FFFFFFFu), "EIntOverflow: Integer overflow\r\n"},
      {LengthField(0x7FFFFFF2u), "EIntOverflow: Integer overflow\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ShowBytes(c.input.substr(0, 80)));
    ExpectClean(RunHost(c.input), c.expected, 1);
  }
}

TEST(Host, StorageThatCannotBeHadIsOutOfMemory) {
#ifdef ECHO_HOST_SANITIZED
  GTEST_SKIP() << "a sanitizer's shadow memory does not fit under an address-space limit";
#endif
  THostOptions options;
  options.AddressSpaceLimit = 512u << 20;
  ExpectClean(RunHost(Frame(R"({"text": "a"})") + LengthField(0x7FFFFFF0u), options),
              Reply("a") + "EOutOfMemory: Out of memory\r\n", 1);
}

TEST(Host, AFrameSplitAcrossWritesIsReadWhole) {
  const std::string frame = Frame(R"({"text": "pieces"})");
  THostOptions options;
  options.PieceDelay = 20ms;
  const std::vector<std::string> pieces = {frame.substr(0, 2), frame.substr(2, 5),
                                           frame.substr(7, 6), frame.substr(13)};
  ExpectClean(RunHost(pieces, options), Reply("pieces"), 0);

  std::vector<std::string> bytes;
  for (char c : frame + KProbe) bytes.emplace_back(1, c);
  options.PieceDelay = 1ms;
  ExpectClean(RunHost(bytes, options), Reply("pieces") + KProbeReply, 0);
}

TEST(Host, EndOfInputEndsTheHostQuietly) {
  const std::string frame = Frame(R"({"text": "cut"})");
  const std::string cases[] = {
      "", frame.substr(0, 1), frame.substr(0, 3), frame.substr(0, 4), frame.substr(0, 10),
  };
  for (const auto& input : cases) {
    SCOPED_TRACE(input.size());
    ExpectClean(RunHost(input), "", 0);
  }
  ExpectClean(RunHost(KProbe + frame.substr(0, 10)), KProbeReply, 0);
}

TEST(Host, AnswersEachMessageBeforeTheNextArrives) {
  THostProcess host;
  for (const char* text : {"ping", "pong", "again"}) {
    host.Write(Frame(std::string(R"({"text": ")") + text + "\"}"));
    const std::string expected = Reply(text);
    EXPECT_EQ(host.Read(expected.size(), 10s), expected);
  }
  ExpectClean(host.Finish(), "", 0);
}

TEST(Host, IgnoresBrowserArguments) {
  const std::vector<std::string> argumentSets[] = {
      {"chrome-extension://knldjmfmopnpolahpmmgbagdohdnhkik/"},
      {"chrome-extension://knldjmfmopnpolahpmmgbagdohdnhkik/", "--parent-window=1234"},
      {"/home/user/.mozilla/native-messaging-hosts/echo_host.json", "echo@example.org"},
      {"--help"},
  };
  for (const auto& arguments : argumentSets) {
    THostOptions options;
    options.Arguments = arguments;
    ExpectClean(RunHost(Frame(R"({"text": 1.5})"), options), Reply("1.5"), 0);
  }
}

TEST(Host, WritesTheDecimalSeparatorOfTheUserLocale) {
  const std::string input = Frame(R"({"text": 1.5})") + Frame(R"({"text": 6.02214076e23})") +
                            Frame(R"({"text": 123456789012})");
  THostOptions options;
  options.Environment = {{"LC_ALL", "de_DE.UTF-8"}};
  const THostResult result = RunHost(input, options);
  ASSERT_EQ(result.Stdout.substr(0, 4), LengthField(15))
      << "the de_DE.UTF-8 locale is missing: run scripts/test, or localedef -i de_DE -f UTF-8 "
         "de_DE.UTF-8";
  ExpectClean(result, Reply("1,5") + Reply("6,02214076E23") + Reply("123456789012"), 0);

  const std::vector<std::pair<std::string, std::string>> pointEnvironments[] = {
      {{"LC_ALL", "C"}},
      {{"LC_ALL", ""}, {"LANG", "de_DE.UTF-8"}, {"LC_NUMERIC", "C"}},
      {{"LC_ALL", "xx_YY.UTF-8"}},
  };
  for (const auto& environment : pointEnvironments) {
    options.Environment = environment;
    ExpectClean(RunHost(Frame(R"({"text": 1.5})"), options), Reply("1.5"), 0);
  }
  options.Environment = {{"LC_ALL", ""}, {"LC_NUMERIC", ""}, {"LANG", "de_DE.UTF-8"}};
  ExpectClean(RunHost(Frame(R"({"text": 1.5})"), options), Reply("1,5"), 0);
}

struct TBrokenOutputCase {
  TStdoutMode mode;
  std::string input;
  int status;
  int ioError;  // the errno that the last-chance report names, 0 for no report
};

TEST(Host, ABrokenStandardOutputNeitherKillsNorHangsTheHost) {
  const std::string replies = Frame(R"({"text": "lost"})") + KProbe;
  const std::string shortError = Frame(R"({"text": 1e309})");
  // Longer than the text output's buffer, so part of it is written while the guard runs.
  const std::string longError = Frame(R"({"text": 1.)" + std::string(150, '2') + "e5000}");
  const TBrokenOutputCase cases[] = {
      {TStdoutMode::Closed, replies, 0, 0},
      {TStdoutMode::Closed, replies + shortError, 1, EBADF},
      {TStdoutMode::ReaderGone, replies, 0, 0},
      {TStdoutMode::ReaderGone, shortError, 1, 0},  // written at exit, where failure is ignored
      {TStdoutMode::ReaderGone, longError, 1, EPIPE},
      {TStdoutMode::DevFull, replies, 0, 0},
      {TStdoutMode::DevFull, shortError, 1, 0},
      {TStdoutMode::DevFull, longError, 1, ENOSPC},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << int(c.mode) << ", " << c.input.size()
                                      << " bytes of input");
    THostOptions options;
    options.Stdout = c.mode;
    const THostResult result = RunHost(c.input, options);
    EXPECT_FALSE(result.TimedOut);
    EXPECT_EQ(result.Signal, 0);
    EXPECT_EQ(result.ExitStatus, c.status);
    if (c.ioError == 0) {
      EXPECT_EQ(result.Stderr, "");
    } else {
      const std::string report = "EInOutError: I/O error " + std::to_string(c.ioError);
      EXPECT_NE(result.Stderr.find(report), std::string::npos) << result.Stderr;
    }
  }
}

TEST(Host, EchoesLargeTextsWhole) {
  for (std::size_t size : {std::size_t(900'000), std::size_t(20) << 20}) {
    std::string text(size, 'a');
    for (std::size_t i = 0; i < size; i += 997) text[i] = char('a' + i % 26);
    const THostResult result = RunHost(Frame(R"({"text": ")" + text + "\"}"));
    EXPECT_EQ(result.ExitStatus, 0);
    EXPECT_TRUE(result.Stdout == Reply(text)) << "reply of " << result.Stdout.size() << " bytes";
  }
}

TEST(Host, NestsAsDeepAsTheInputGoes) {
  constexpr std::size_t depth = 1'000'000;
  const std::string nested = std::string(depth, '[') + std::string(depth, ']');
  ExpectClean(RunHost(Frame(R"({"text": )" + nested + "}") + KProbe), Reply("") + KProbeReply, 0);
  ExpectClean(RunHost(Frame(R"({"text": )" + std::string(depth, '[')) + KProbe), KProbeReply, 0);
}

}  // namespace
