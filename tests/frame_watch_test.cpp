#include "frame_watch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hex.h"
#include "log_file.h"
#include "watch_worker.h"

namespace {

// The log's lines for bytes from a side, fed in the pieces split at the offsets given, each
// piece's lines committed as the recorder's watch does.
std::vector<std::string> Watched(TSide from, const std::string& bytes,
                                 const std::vector<std::size_t>& splits) {
  TLogFile file;
  TFrameWatch watch(from, file.Log());
  std::size_t at = 0;
  for (std::size_t next : splits) {
    file.Log().Begin(file.Log().Mark());
    watch.Feed(bytes.data() + at, next - at);
    file.Log().Commit();
    at = next;
  }
  file.Log().Begin(file.Log().Mark());
  watch.Feed(bytes.data() + at, bytes.size() - at);
  watch.End();
  file.Log().Commit();
  return file.Lines();
}

// The same through a watch worker, as a relay hands it its reads; ended: the stream ended, rather
// than the relay stopped.
std::vector<std::string> Worked(TSide from, const std::string& bytes,
                                const std::vector<std::size_t>& splits, bool ended = true) {
  TLogFile file;
  TFrameWatch watch(from, file.Log());
  TWatchWorker worker(watch, file.Log());
  std::size_t at = 0;
  std::vector<std::size_t> ends = splits;
  ends.push_back(bytes.size());
  for (std::size_t next : ends) {
    std::string& buffer = worker.Buffer();
    bytes.copy(buffer.data(), next - at, at);
    worker.Hand(next - at, file.Log().Mark());
    at = next;
  }
  worker.Finish(ended, file.Log().Mark());
  return file.Lines();
}

struct TCase {
  const char* What;
  TSide From;
  const char* Bytes;  // as Hex reads them
  std::vector<std::string> Lines;
};

const TCase KCases[] = {
    {"two frames in a row",
     TSide::Host,
     "<02><00><00><00>{}<03><00><00><00>[1]",
     {R"("from":"host","len":2,"json":{}})", R"("from":"host","len":3,"json":[1]})"}},
    {"a frame of no bytes is no JSON",
     TSide::Browser,
     "<00><00><00><00><02><00><00><00>{}",
     {R"("from":"browser","len":0,"problem":"not JSON: not one JSON value","hex":""})",
      R"("from":"browser","len":2,"json":{}})"}},
    {"line breaks in a payload become spaces",
     TSide::Host,
     "<05><00><00><00>[<0d><0a>1]",
     {R"("from":"host","len":5,"json":[  1]})"}},
    {"a payload that is not UTF-8",
     TSide::Host,
     "<03><00><00><00>\"<ff>\"",
     {R"("from":"host","len":3,"problem":"not JSON: malformed UTF-8 at byte 1","hex":"22ff22"})"}},
    {"a payload that is not JSON",
     TSide::Browser,
     "<03><00><00><00>abc",
     {R"("from":"browser","len":3,"problem":"not JSON: not one JSON value","hex":"616263"})"}},
    {"a line of text before a frame",
     TSide::Host,
     "ready<0d><0a><02><00><00><00>{}",
     {R"("from":"host","problem":"the host wrote text: 'ready'","hex":"72656164790d0a"})",
      R"("from":"host","len":2,"json":{}})"}},
    {"a reply of 1 MiB and one byte",
     TSide::Host,
     "<01><00><10><00>\"a",
     {R"("from":"host","problem":"a browser refuses replies over 1 MiB: this one is 1048577 bytes","hex":"01001000"})",
      R"("from":"host","problem":"the host's output ended 1048575 bytes short of a 1048577-byte frame","hex":"01001000"})"}},
    // Kept only up to 1 MiB: its bytes are not shown.
    {"a message of 1 MiB and one byte is not over",
     TSide::Browser,
     "<01><00><10><00>\"a",
     {R"("from":"browser","problem":"the browser's output ended 1048575 bytes short of a 1048577-byte frame","hex":"01001000"})"}},
    {"a message over 64 MiB",
     TSide::Browser,
     "<01><00><00><04>",
     {R"("from":"browser","problem":"a browser sends no message over 64 MiB: this one is 67108865 bytes","hex":"01000004"})",
      R"("from":"browser","problem":"the browser's output ended 67108865 bytes short of a 67108865-byte frame","hex":"01000004"})"}},
    {"the largest length",
     TSide::Host,
     "<ff><ff><ff><ff>",
     {R"("from":"host","problem":"a browser refuses replies over 1 MiB: this one is 4294967295 bytes","hex":"ffffffff"})",
      R"("from":"host","problem":"the host's output ended 4294967295 bytes short of a 4294967295-byte frame","hex":"ffffffff"})"}},
    {"the end inside a length field",
     TSide::Host,
     "<02><00><00><00>{}<01><00>",
     {R"("from":"host","len":2,"json":{}})",
      R"("from":"host","problem":"the host's output ended inside a length field","hex":"0100"})"}},
    {"the end inside a payload",
     TSide::Browser,
     "<05><00><00><00>ab",
     {R"("from":"browser","problem":"the browser's output ended 3 bytes short of a 5-byte frame","hex":"050000006162"})"}},
    // A host's output can be in text mode; a browser's is not judged so.
    {"a 0D before every 0A from the host",
     TSide::Host,
     "<0d><0a><00><00><00>{\"a\": 1}",
     {R"x("from":"host","problem":"standard output is in text mode: a 0D before every 0A (on Windows: _setmode(_fileno(stdout), _O_BINARY))","hex":"0d0a0000007b2261223a20317d"})x"}},
    {"a 0D before every 0A from the browser",
     TSide::Browser,
     "<0d><0a><00><00><00>{\"a\": 1}",
     {R"("from":"browser","problem":"the browser's output ended 2564 bytes short of a 2573-byte frame","hex":"0d0a0000007b2261223a20317d"})"}},
};

TEST(FrameWatch, LogsTheSameLinesWhereverTheBytesAreSplit) {
  for (const TCase& c : KCases) {
    const std::string bytes = Hex(c.Bytes);
    const std::vector<std::string> whole = Watched(c.From, bytes, {});
    EXPECT_EQ(whole, c.Lines) << c.What;
    for (std::size_t at = 1; at < bytes.size(); ++at) {
      EXPECT_EQ(Watched(c.From, bytes, {at}), whole) << c.What << ", split at " << at;
    }
    std::vector<std::size_t> everyByte;
    for (std::size_t at = 1; at < bytes.size(); ++at) everyByte.push_back(at);
    EXPECT_EQ(Watched(c.From, bytes, everyByte), whole) << c.What << ", a byte at a time";
  }
}

TEST(WatchWorker, LogsWhatTheWatchLogsInTheOrderTheBytesCame) {
  for (const TCase& c : KCases) {
    const std::string bytes = Hex(c.Bytes);
    EXPECT_EQ(Worked(c.From, bytes, {}), c.Lines) << c.What;
    for (std::size_t at = 1; at < bytes.size(); ++at) {
      EXPECT_EQ(Worked(c.From, bytes, {at}), c.Lines) << c.What << ", split at " << at;
    }
  }
}

// Pieces too large for the relay to look at itself go to the worker's thread, and may wait
// there: their lines still come in order, and before the end's.
TEST(WatchWorker, KeepsTheOrderOfLargePieces) {
  std::string bytes;
  std::vector<std::string> lines;
  for (int i = 0; i < 4000; ++i) {
    const std::string payload = std::to_string(i);
    bytes += Hex("<0" + std::to_string(payload.size()) + "><00><00><00>") + payload;
    lines.push_back(R"("from":"host","len":)" + std::to_string(payload.size()) + R"(,"json":)" +
                    payload + "}");
  }
  bytes += Hex("<09><00><00><00>[");
  lines.push_back(
      R"("from":"host","problem":"the host's output ended 8 bytes short of a 9-byte frame","hex":"090000005b"})");
  std::vector<std::size_t> splits;
  for (std::size_t at = 5000; at < bytes.size(); at += 5000) splits.push_back(at);
  EXPECT_EQ(Worked(TSide::Host, bytes, splits), lines);
  // Stopped rather than ended, the frame left unfinished is not logged.
  lines.pop_back();
  EXPECT_EQ(Worked(TSide::Host, bytes, splits, false), lines);
}

}  // namespace
