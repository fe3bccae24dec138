// The whole listener in this process, over the fake platform: how the channel reads and writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "exceptions.h"
#include "fake_platform.h"
#include "format_settings.h"
#include "frame_length.h"
#include "hex.h"
#include "input_stream.h"
#include "native_messaging_host.h"
#include "output_stream.h"

namespace {

std::string Reply(std::string_view echoed) {
  return Frame("{\"echo\": \"" + std::string(echoed) + "\"}");
}

struct TRun {
  std::string Output;
  std::string Error;  // "type: message" of what ended the listener, empty at end of input
  std::vector<std::string> Log;
};

// Runs the listener over streams set up as given, until it ends.
TRun Listen(TFakeStreams streams) {
  FakeStreams() = std::move(streams);
  LoadFormatSettings();
  TNativeMessagingHost::Initialize();
  TRun run;
  try {
    TNativeMessagingHost::Listen();
  } catch (const Exception& error) {
    run.Error = std::string(error.ClassName()) + ": " + error.Message();
  }
  run.Output = FakeStreams().Output;  // before the streams are released: nothing may be held
  TNativeMessagingHost::Finalize();
  EXPECT_EQ(ShowBytes(FakeStreams().Output), ShowBytes(run.Output)) << "held until released";
  run.Log = FakeStreams().Log;
  return run;
}

TRun Listen(const std::string& input) {
  TFakeStreams streams;
  streams.Input = input;
  return Listen(std::move(streams));
}

const std::string KSession = Frame(R"({"text": "caf\u00e9"})") + Frame("[1]") +
                             std::string("\x00\x00\x00\x80", 4) +
                             Frame(R"({"text": 6.02214076e23})") + Frame(R"({"text": "x"})");
// The log's entry for a read request of a whole block.
const std::string KReadBlock = "read " + std::to_string(TInputStream::KBlockSize);

const std::string KSessionReplies = Reply("caf\xc3\xa9") + Reply("6.02214076E23") + Reply("x");

TEST(Listen, AnswersWhateverPiecesTheInputArrivesIn) {
  ASSERT_EQ(ShowBytes(Listen(KSession).Output), ShowBytes(KSessionReplies));
  // Cut into two pieces at every byte, and one byte at a time.
  for (std::size_t cut = 1; cut < KSession.size(); ++cut) {
    TFakeStreams streams;
    streams.Input = KSession;
    streams.Pieces = {cut};
    streams.CyclePieces = false;
    EXPECT_EQ(ShowBytes(Listen(std::move(streams)).Output), ShowBytes(KSessionReplies)) << cut;
  }
  TFakeStreams streams;
  streams.Input = KSession;
  streams.Pieces = {1};
  EXPECT_EQ(ShowBytes(Listen(std::move(streams)).Output), ShowBytes(KSessionReplies));
}

// A browser that sends one message and waits for its reply must get it before the host waits
// for the next: every reply is written out before the read request that follows it.
TEST(Listen, WritesRepliesOutBeforeEachReadThatMayWait) {
  const std::string first = Frame(R"({"text": "a"})");
  const std::string second = Frame(R"({"text": "bc"})");
  TFakeStreams oneByOne;
  oneByOne.Input = first + second;
  oneByOne.Pieces = {first.size(), second.size()};
  oneByOne.CyclePieces = false;
  const TRun run = Listen(std::move(oneByOne));
  const std::vector<std::string> expected = {
      KReadBlock + " -> 17", "write 17 -> 17",     KReadBlock + " -> 18",
      "write 18 -> 18",      KReadBlock + " -> 0",
  };
  EXPECT_EQ(run.Log, expected);

  // Messages that arrive together are answered together, in one write.
  const std::vector<std::string> together = {KReadBlock + " -> 35", "write 35 -> 35",
                                             KReadBlock + " -> 0"};
  EXPECT_EQ(Listen(first + second).Log, together);
}

TEST(Listen, WaitsOnHandlesThatAreNotReadyInsteadOfEndingOrCuttingFrames) {
  TFakeStreams streams;
  streams.Input = KSession;
  streams.Pieces = {7, 3, 100};
  streams.WouldBlockBeforeEach = 2;
  const TRun run = Listen(std::move(streams));
  EXPECT_EQ(ShowBytes(run.Output), ShowBytes(KSessionReplies));
  EXPECT_EQ(run.Error, "");
  // Each request is tried, found not ready and waited on twice before it goes through.
  std::size_t waits = 0;
  std::size_t requests = 0;
  for (const std::string& entry : run.Log) {
    (entry.rfind("wait", 0) == 0 ? waits : requests) += 1;
  }
  EXPECT_EQ(waits, 2 * requests);
  EXPECT_EQ(run.Log.front(), "wait read");
  EXPECT_NE(std::find(run.Log.begin(), run.Log.end(), "wait write"), run.Log.end());
}

// A payload longer than the input block: the block's share is copied, the rest is read straight
// into the payload's storage, and the reply goes out straight from there too.
TEST(Listen, ReadsAndWritesALargeTextWithoutTheBuffers) {
  const std::size_t block = TInputStream::KBlockSize;
  const std::string text(3 * block, 'a');
  const std::string message = Frame(R"({"text": ")" + text + "\"}");
  const TRun run = Listen(message);
  EXPECT_TRUE(run.Output == Reply(text));
  const std::size_t rest = message.size() - block;
  const std::vector<std::string> expected = {
      KReadBlock + " -> " + std::to_string(block),
      "read " + std::to_string(rest) + " -> " + std::to_string(rest),
      "write 14 -> 14",  // the length and the template's text before the echo
      "write " + std::to_string(text.size()) + " -> " + std::to_string(text.size()),
      "write 2 -> 2",  // after it, held until the host waits
      KReadBlock + " -> 0",
  };
  EXPECT_EQ(run.Log, expected);
  static_assert(TOutputStream::KBufferSize <= 3 * TInputStream::KBlockSize);
}

TEST(Listen, AnErrorEndsItAfterTheRepliesBeforeIt) {
  const TRun run = Listen(Frame(R"({"text": 1})") + Frame(R"({"text": "x"})") +
                          Frame("{\"text\": \"\xff\"}") + Frame(R"({"text": "never"})"));
  EXPECT_EQ(ShowBytes(run.Output), ShowBytes(Reply("1") + Reply("x")));
  EXPECT_EQ(run.Error,
            "EJSONException: UTF8: Type cannot be determined out of header byte at "
            "position 10");
}

TEST(Listen, TakesTheDecimalSeparatorOfTheSettings) {
  TFakeStreams streams;
  streams.Input = Frame(R"({"text": 1.5})");
  streams.DecimalSeparator = ",";
  EXPECT_EQ(Listen(std::move(streams)).Output, Reply("1,5"));
}

}  // namespace
