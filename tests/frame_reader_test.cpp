#include "frame_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hex.h"

namespace {

// Each finding of the reader as a word and what it is about.
class TFindings : public TFrameSink {
 public:
  std::vector<std::string> Lines;
  void Frame(std::uint32_t length, std::string_view payload, bool kept) override {
    Lines.push_back("frame " + std::to_string(length) + (kept ? " " + ShowBytes(payload) : ""));
  }
  void NotAFrame(TFrameFault fault, std::string_view bytes, std::uint32_t length,
                 std::uint32_t left) override {
    static const char* const names[] = {"text",     "over",          "text-mode",
                                        "not-json", "end-in-length", "end-in-payload"};
    Lines.push_back(std::string(names[int(fault)]) + " " + std::to_string(length) + "/" +
                    std::to_string(left) + " " + ShowBytes(bytes));
  }
};

struct TCase {
  const char* what;
  const char* bytes;  // as Hex reads them
  std::vector<std::string> findings;
};

const TCase KCases[] = {
    {"two frames in a row", "<02><00><00><00>{}<03><00><00><00>[1]", {"frame 2 {}", "frame 3 [1]"}},
    {"a frame of no bytes", "<00><00><00><00>", {"frame 0 "}},
    {"frames, a line of text between them",
     "<02><00><00><00>{}ready\n<00><00><00><00><03><00><00><00>[1]",
     {"frame 2 {}", "text 0/0 ready<0a>", "frame 0 ", "frame 3 [1]"}},
    {"a banner, then a frame",
     "host ready\n<02><00><00><00>{}",
     {"text 0/0 host ready<0a>", "frame 2 {}"}},
    {"a line as short as a length field",
     "ok\r\n<02><00><00><00>{}",
     {"text 0/0 ok<0d><0a>", "frame 2 {}"}},
    {"a length field that is not text",
     "ok\n<02>",
     {"over 34237295/34237295 ok<0a><02>", "end-in-payload 34237295/34237295 ok<0a><02>"}},
    {"a length over 1 MiB, its payload passed over",
     "<01><00><10><00>",
     {"over 1048577/1048577 <01><00><10><00>", "end-in-payload 1048577/1048577 <01><00><10><00>"}},
    {"the end inside a length field", "<01><00>", {"end-in-length 0/0 <01><00>"}},
    {"the end inside a payload", "<05><00><00><00>ab", {"end-in-payload 5/3 <05><00><00><00>ab"}},
    {"a 0D before every 0A: text mode",
     "<0d><0a><00><00><00>{\"a\": 1}",
     {"text-mode 2573/2564 <0d><0a><00><00><00>{\"a\": 1}"}},
    {"a frame that text mode broke, and nothing read after it",
     "<04><00><00><00>[<0d><0a>1<02><00><00><00>{}",
     {"text-mode 4/0 <04><00><00><00>[<0d><0a>1"}},
    {"a line of text never ended", "partial line", {"text 0/0 partial line"}},
    // Judged by the bytes up to its end alone: the 0D 0A after it did not break it.
    {"a frame before the line ends of text mode",
     "<05><00><00><00>hello<0d><0a><03><00><00><00>[3]",
     {"frame 5 hello", "text-mode 199181/199176 <0d><0a><03><00><00><00>[3]"}},
    {"a 0D in a frame, then text mode",
     "<03><00><00><00>[1]<04><00><00><00>\"a<0d>\"x<0d><0a><03><00><00><00>[3]",
     {"frame 3 [1]", "frame 4 \"a<0d>\"", "over 50990456/50990456 x<0d><0a><03>",
      "text-mode 50990456/50990450 x<0d><0a><03>"}},
};

std::vector<std::string> Read(const std::string& bytes, std::size_t piece) {
  TFindings findings;
  TFrameReader reader(KMaxReply, true, findings);
  for (std::size_t i = 0; i < bytes.size(); i += piece) {
    reader.Feed(bytes.data() + i, std::min(piece, bytes.size() - i));
  }
  reader.End();
  return findings.Lines;
}

// Whole, a byte at a time or in pieces that end inside frames: the same findings, as a pipe may
// split a stream anywhere.
TEST(FrameReader, FindsFramesAndWhatIsNotOneWhereverTheStreamIsSplit) {
  for (const TCase& c : KCases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = Hex(c.bytes);
    for (const std::size_t piece :
         {bytes.size() + 1, std::size_t(1), std::size_t(3), std::size_t(7), std::size_t(9)}) {
      EXPECT_EQ(Read(bytes, piece), c.findings) << "in pieces of " << piece;
    }
  }
}

TEST(FrameReader, TakesUpTo64MiBFromTheBrowserSide) {
  TFindings findings;
  TFrameReader reader(KMaxMessage, false, findings);
  const std::string field = Hex("<00><00><00><04>");  // 64 MiB
  reader.Feed(field.data(), field.size());
  const std::string payload(std::size_t(64) << 20, 'a');
  reader.Feed(payload.data(), payload.size());
  EXPECT_EQ(findings.Lines, std::vector<std::string>{"frame 67108864"});
}

}  // namespace
