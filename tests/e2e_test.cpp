#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "frame_length.h"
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
  ExpectClean(RunHost(LengthField(1) + "7" + KProbe), KProbeReply, 0);
}

TEST(Host, TheLargestLengthThatFitsIsTakenWholeOrIsOutOfMemory) {
  // 2^31 - 15 bytes can be had on a 64-bit system (untouched until read), so the host waits
  // for the payload and ends quietly with the input; a 32-bit process cannot hold them.
  const THostResult result = RunHost(KProbe + LengthField(0x7FFFFFF1u) + KProbe);
  if (HostIs32Bit()) {
    ExpectClean(result, KProbeReply + "EOutOfMemory: Out of memory\r\n", 1);
  } else {
    ExpectClean(result, KProbeReply, 0);
  }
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
  THostOptions options;
  // A 32-bit process has too little address space of its own.
  if (!HostIs32Bit()) {
#ifdef ECHO_HOST_SANITIZED
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit under an address-space limit";
#endif
    options.AddressSpaceLimit = 512u << 20;
  }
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
      "",
      frame.substr(0, 1),
      frame.substr(0, 2),
      frame.substr(0, 3),
      frame.substr(0, 4),
      frame.substr(0, 10),
      frame.substr(0, frame.size() - 1),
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
    EXPECT_EQ(host.Read(expected.size(), KHostTimeout), expected);
  }
  ExpectClean(host.Finish(), "", 0);
}

// Started by hand, with a terminal for its input, the host first says on standard error what it
// is, then answers as ever; started with a pipe, as browsers start it, it says nothing.
TEST(Host, TellsAPersonAtATerminalWhatItIs) {
  const std::string notice =
      "echo-host: a native messaging host; a browser starts it. To talk to it by hand: "
      "nm-client <path-to-echo-host>\n";
  for (const bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "terminal" : "pipe");
    THostOptions options;
    options.TerminalStdin = terminal;
    if (terminal && HostRunsUnder("wine")) {
      // Wine makes the terminal the host's console, whose reads wait for a line typed, as a
      // Windows console's do: frames do not pass through it unchanged.
      GTEST_SKIP() << "under Wine a terminal is a console, which does not pass frames through";
    }
    THostProcess host(options);
    host.Write(Frame(R"({"text": "hello"})"));
    const std::string expected = Reply("hello");
    EXPECT_EQ(ShowBytes(host.Read(expected.size(), KHostTimeout)), ShowBytes(expected));
    const THostResult result = host.Finish();
    EXPECT_EQ(result.ExitStatus, 0);
    EXPECT_EQ(ShowBytes(result.Stdout), "");
    EXPECT_EQ(result.Stderr, terminal ? notice : "");
  }
}

TEST(Host, IgnoresBrowserArguments) {
  const std::vector<std::string> argumentSets[] = {
      {"chrome-extension://knldjmfmopnpolahpmmgbagdohdnhkik/"},
      {"chrome-extension://knldjmfmopnpolahpmmgbagdohdnhkik/", "--parent-window=1234"},
      {"/home/user/.mozilla/native-messaging-hosts/echo_host.json", "echo@example.org"},
      // Only a sole --version or --help answers it.
      {"--help", "chrome-extension://knldjmfmopnpolahpmmgbagdohdnhkik/"},
      {"--version", "chrome-extension://knldjmfmopnpolahpmmgbagdohdnhkik/"},
      {"chrome-extension://knldjmfmopnpolahpmmgbagdohdnhkik/", "--version"},
  };
  for (const auto& arguments : argumentSets) {
    THostOptions options;
    options.Arguments = arguments;
    ExpectClean(RunHost(Frame(R"({"text": 1.5})"), options), Reply("1.5"), 0);
  }
}

TEST(Host, AnswersASoleVersionOrHelp) {
  const std::pair<std::string, std::string> cases[] = {
      {"--version", "echo-host " ECHO_VERSION "\n"},
      {"--help", "Usage: echo-host [--help | --version]\n"},
  };
  for (const auto& [option, firstLine] : cases) {
    THostOptions options;
    options.Arguments = {option};
    // A message on its input too: the answer is all it writes.
    const THostResult result = RunHost(Frame(R"({"text": 1.5})"), options);
    EXPECT_EQ(result.Stdout.substr(0, result.Stdout.find('\n') + 1), firstLine) << option;
    EXPECT_EQ(result.Stdout.find("1.5"), std::string::npos) << option;
    EXPECT_EQ(result.Stderr, "");
    EXPECT_EQ(result.ExitStatus, 0);
  }
}

using TEnvironment = std::vector<std::pair<std::string, std::string>>;

// Under Wine, the prefix for a host started in a locale. Wine keeps the user locale's settings
// in the prefix's registry and rewrites them whenever a program starts under another locale,
// racing with programs that are reading them; scripts/test-win32 therefore makes one prefix per
// locale (WINEPREFIX-<locale>). Elsewhere, nothing to add.
TEnvironment WinePrefixFor(const std::string& locale) {
  const char* prefix = std::getenv("WINEPREFIX");
  if (!HostRunsUnder("wine") || prefix == nullptr) return {};
  const std::string own = std::string(prefix) + "-" + locale;
  if (access(own.c_str(), F_OK) != 0) return {};
  return {{"WINEPREFIX", own}};
}

struct TLocaleCase {
  TEnvironment environment;
  std::string wineLocale;  // the Windows user locale that Wine makes of it
  std::string separator;
  bool linuxOnly = false;  // Wine makes one user locale of LANG; numbers have no category there
};

TEST(Host, WritesTheDecimalSeparatorOfTheUserLocale) {
  const std::string input = Frame(R"({"text": 1.5})") + Frame(R"({"text": 6.02214076e23})") +
                            Frame(R"({"text": 123456789012})");
  const TLocaleCase cases[] = {
      {{{"LC_ALL", "de_DE.UTF-8"}}, "de_DE", ","},
      {{{"LANG", "de_DE.UTF-8"}}, "de_DE", ","},
      {{{"LC_ALL", "C"}}, "C", "."},
      {{{"LC_ALL", "xx_YY.UTF-8"}}, "C", "."},
      {{{"LANG", "de_DE.UTF-8"}, {"LC_NUMERIC", "C"}}, "", ".", true},
      {{{"LANG", "C"}, {"LC_NUMERIC", "de_DE.UTF-8"}}, "", ",", true},
  };
  for (const auto& c : cases) {
    if (c.linuxOnly && HostRunsUnder("wine")) continue;
    THostOptions options;
    options.Environment = c.environment;
    for (const auto& setting : WinePrefixFor(c.wineLocale)) options.Environment.push_back(setting);
    SCOPED_TRACE(::testing::Message()
                 << c.environment.front().first << "=" << c.environment.front().second);
    const THostResult result = RunHost(input, options);
    ASSERT_EQ(result.Stdout.substr(0, 4), LengthField(15))
        << "the de_DE.UTF-8 locale is missing: run scripts/test, or add it to /etc/locale.gen "
           "and run locale-gen";
    ExpectClean(result,
                Reply("1" + c.separator + "5") + Reply("6" + c.separator + "02214076E23") +
                    Reply("123456789012"),
                0);
  }
}

struct TBrokenOutputCase {
  TStdoutMode mode;
  std::string input;
  int status;
  bool report;  // whether the last-chance report names the failed write's error code
  int posixError;
  std::vector<int> windowsErrors;  // what Windows says, then what Wine says if it differs
};

TEST(Host, ABrokenStandardOutputNeitherKillsNorHangsTheHost) {
  const std::string replies = Frame(R"({"text": "lost"})") + KProbe;
  const std::string shortError = Frame(R"({"text": 1e309})");
  // Longer than the text output's buffer, so part of it is written while the guard runs.
  const std::string longError = Frame(R"({"text": 1.)" + std::string(150, '2') + "e5000}");
  // ERROR_INVALID_HANDLE; ERROR_NO_DATA (the pipe is being closed), which Wine gives as
  // ERROR_PIPE_NOT_CONNECTED; ERROR_DISK_FULL.
  const TBrokenOutputCase cases[] = {
      {TStdoutMode::Closed, replies, 0, false, 0, {}},
      {TStdoutMode::Closed, replies + shortError, 1, true, EBADF, {6}},
      {TStdoutMode::ReaderGone, replies, 0, false, 0, {}},
      {TStdoutMode::ReaderGone, shortError, 1, false, 0, {}},  // at exit, where it is ignored
      {TStdoutMode::ReaderGone, longError, 1, true, EPIPE, {232, 233}},
      {TStdoutMode::DevFull, replies, 0, false, 0, {}},
      {TStdoutMode::DevFull, shortError, 1, false, 0, {}},
      {TStdoutMode::DevFull, longError, 1, true, ENOSPC, {112}},
  };
  const bool wine = HostRunsUnder("wine");
  for (const bool ignoredSigpipe : {false, true}) {
    for (const auto& c : cases) {
      // Wine gives a closed descriptor a standard handle all the same, on a file of its own
      // that took the free descriptor, so the type query succeeds and only the write fails.
      if (wine && c.mode == TStdoutMode::Closed && c.report) continue;
      SCOPED_TRACE(::testing::Message() << "mode " << int(c.mode) << ", " << c.input.size()
                                        << " bytes of input, SIGPIPE ignored " << ignoredSigpipe);
      THostOptions options;
      options.Stdout = c.mode;
      options.InheritIgnoredSigpipe = ignoredSigpipe;
      const THostResult result = RunHost(c.input, options);
      EXPECT_FALSE(result.TimedOut);
      EXPECT_EQ(result.Signal, 0);
      EXPECT_EQ(result.ExitStatus, c.status);
      if (!c.report) {
        EXPECT_EQ(result.Stderr, "");
      } else {
        std::vector<int> codes = {c.posixError};
        if (wine) codes = c.windowsErrors;
        bool found = false;
        for (const int code : codes) {
          const std::string report = "EInOutError: I/O error " + std::to_string(code);
          found = found || result.Stderr.find(report) != std::string::npos;
        }
        EXPECT_TRUE(found) << result.Stderr;
      }
    }
  }
}

TEST(Host, EchoesLargeTextsWhole) {
  THostOptions options;
  // valgrind took nearly five minutes over 100 MiB on two busy cores.
  options.Timeout = 900s;
  for (std::size_t size : {std::size_t(900'000), std::size_t(100) << 20}) {
    std::string text(size, 'a');
    for (std::size_t i = 0; i < size; i += 997) text[i] = char('a' + i % 26);
    const THostResult result = RunHost(Frame(R"({"text": ")" + text + "\"}"), options);
    EXPECT_EQ(result.ExitStatus, 0);
    EXPECT_TRUE(result.Stdout == Reply(text)) << "reply of " << result.Stdout.size() << " bytes";
  }
}

TEST(Host, AMillionMessagesLeaveResidentMemoryFlat) {
  THostOptions options;
  // AddressSanitizer holds freed memory back in a quarantine, which would look like a leak.
  options.Environment = {{"ASAN_OPTIONS", "quarantine_size_mb=0"}};
  THostProcess host(options);
  std::uint64_t afterFirstThousand = 0;
  constexpr int batch = 1000;
  for (int sent = 0; sent < 1'000'000; sent += batch) {
    std::string input;
    std::string expected;
    for (int i = sent; i < sent + batch; ++i) {
      const std::string text = "message " + std::to_string(i);
      input += Frame(R"({"text": ")" + text + "\"}");
      expected += Reply(text);
    }
    host.Write(input);
    const std::string replies = host.Read(expected.size(), KHostTimeout);
    ASSERT_TRUE(replies == expected) << "batch from message " << sent;
    if (sent == 0) afterFirstThousand = host.ResidentBytes();
  }
  const std::uint64_t atTheEnd = host.ResidentBytes();
  ExpectClean(host.Finish(), "", 0);
  if (afterFirstThousand == 0) GTEST_SKIP() << "the host's resident memory cannot be read here";
  // valgrind's resident memory is its own; it checks the host's leaks itself.
  if (HostRunsUnder("valgrind")) return;
  // The allocator may settle by a few pages; the smallest leaked block, once a message, would
  // add tens of megabytes.
  EXPECT_LT(atTheEnd, afterFirstThousand + (4u << 20))
      << "after 1000 messages: " << afterFirstThousand << " bytes, after 1000000: " << atTheEnd;
}

// Handles in non-blocking mode are waited on: input with nothing in it yet is not its end, and
// output with no room yet in the pipe does not cut a reply.
TEST(Host, NonBlockingHandlesLoseNothing) {
  const std::string text(200'000, 'z');
  const std::string expected = Reply(text) + KProbeReply;
  for (const bool nonBlockingOutput : {false, true}) {
    SCOPED_TRACE(nonBlockingOutput ? "standard output" : "standard input");
    THostOptions options;
    options.NonBlockingStdin = !nonBlockingOutput;
    options.NonBlockingStdout = nonBlockingOutput;
    THostProcess host(options);
    std::this_thread::sleep_for(200ms);  // the host finds its input empty
    host.Write(KProbe);
    ASSERT_EQ(host.Read(KProbeReply.size(), KHostTimeout), KProbeReply);
    host.Write(Frame(R"({"text": ")" + text + "\"}") + KProbe);
    std::this_thread::sleep_for(200ms);  // the pipe fills, and the host finds no room
    std::string replies = host.Read(50'000, KHostTimeout);
    std::this_thread::sleep_for(100ms);
    replies += host.Read(expected.size() - replies.size(), KHostTimeout);
    EXPECT_TRUE(replies == expected) << replies.size() << " bytes";
    ExpectClean(host.Finish(), "", 0);
  }
}

TEST(Host, ReadsInterruptedBySignalsAreCarriedOn) {
  if (HostRunsUnder("wine")) GTEST_SKIP() << "a Windows read is not interrupted by POSIX signals";
  THostOptions options;
  options.Environment = {{"LD_PRELOAD", INTERRUPTING_SIGNAL_LIBRARY},
                         {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
  THostProcess host(options);
  // The first reply shows the handler is in place, so the signal no longer ends the host.
  host.Write(KProbe);
  ASSERT_EQ(host.Read(KProbeReply.size(), KHostTimeout), KProbeReply);

  const std::string frame = Frame(R"({"text": "interrupted"})");
  for (const std::size_t cut : {std::size_t(2), std::size_t(4), std::size_t(9)}) {
    SCOPED_TRACE(cut);
    host.Write(frame.substr(0, cut));
    for (int i = 0; i < 5; ++i) {
      std::this_thread::sleep_for(2ms);
      host.Signal(SIGUSR1);
    }
    host.Write(frame.substr(cut));
    EXPECT_EQ(host.Read(Reply("interrupted").size(), KHostTimeout), Reply("interrupted"));
  }
  ExpectClean(host.Finish(), "", 0);
}

}  // namespace
