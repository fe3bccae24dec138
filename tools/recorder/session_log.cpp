#include "session_log.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "files.h"
#include "hex_text.h"
#include "json_problem.h"
#include "json_reader.h"
#include "pipe.h"
#include "utf8.h"

namespace {

// The most bytes of something that is not JSON that a line shows in hex.
constexpr std::size_t KHexAtMost = 4096;
// The room a thread's lines start with, and how many buffers of lines that waited are kept.
constexpr std::size_t KHeldAtLeast = std::size_t(256) << 10;
constexpr std::size_t KSpareAtMost = 8;
// Lines committed that are copied into the buffer before them rather than passed on whole.
constexpr std::size_t KCopiedAtMost = std::size_t(16) << 10;
// Lines committed and not yet written beyond which those who make more wait for the file.
constexpr std::size_t KUnwrittenAtMost = std::size_t(8) << 20;
// Lines written by the thread that made them when the file is idle.
constexpr std::size_t KWriteHereAtMost = std::size_t(16) << 10;
// A frame's line is made on the stack when its payload fits beside the most the rest takes.
constexpr std::size_t KHeadAtMost = 160;

// How many times this thread's time text has changed: what was made of it is made afresh.
thread_local std::uint64_t GTimeChanges = 0;

// Every naming of a session a number of its own, in any log: a line's start made for one is
// not used for another.
std::atomic<std::uint64_t> GNamings{0};

// time as "2026-12-22T09:30:00.123Z", formatted once a millisecond for each thread: a busy
// session writes many lines in one.
const std::string& TimeText(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  thread_local milliseconds::rep last = -1;
  thread_local std::string text;
  const auto now = floor<milliseconds>(time);
  if (now.time_since_epoch().count() == last) return text;
  last = now.time_since_epoch().count();
  ++GTimeChanges;
  const auto day = floor<days>(now);
  const year_month_day date{day};
  const hh_mm_ss clock{now - day};
  char formatted[32];
  std::snprintf(formatted, sizeof formatted, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ",
                int(date.year()), unsigned(date.month()), unsigned(date.day()),
                int(clock.hours().count()), int(clock.minutes().count()),
                int(clock.seconds().count()), int(clock.subseconds().count()));
  text = formatted;
  return text;
}

// What a thread is making (one log a process): the lines since its Begin, not yet committed,
// their place, and its time as text.
thread_local TLineBuffer GHeld;
thread_local std::uint64_t GOrder = 0;
thread_local const std::string* GTime = nullptr;

// A frame line's start up to its length, as this thread last made it for a side: the same for
// every frame of a millisecond.
struct TFrameHead {
  std::uint64_t Naming = 0;
  std::uint64_t TimeChanges = 0;
  std::size_t Size = 0;
  std::array<char, KHeadAtMost> Text{};
};
thread_local std::array<TFrameHead, 2> GFrameHeads;

std::string Hex(std::string_view bytes) {
  return HexBytes(bytes.substr(0, KHexAtMost), THexCase::Lower);
}

// Whether bytes hold a line feed or a carriage return, looked for a word at a time without a
// stop: most payloads hold none, and a byte at a time took a fifth of a line's making.
bool HasLineBreak(std::string_view bytes) {
  constexpr std::uint64_t KOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t KHighs = KOnes << 7;
  // Nonzero where w has a zero byte (exactly: the borrow only spreads past a zero byte).
  const auto zeroByte = [](std::uint64_t w) { return (w - KOnes) & ~w & KHighs; };
  const auto breaks = [&](std::size_t at) {
    std::uint64_t w = 0;
    std::memcpy(&w, bytes.data() + at, 8);
    return zeroByte(w ^ (KOnes * '\n')) | zeroByte(w ^ (KOnes * '\r'));
  };
  if (bytes.size() < 8) return bytes.find_first_of("\n\r") != std::string_view::npos;
  std::uint64_t hits = 0;
  for (std::size_t at = 0; at + 8 <= bytes.size(); at += 8) hits |= breaks(at);
  // The last bytes as a word that overlaps the one before.
  return (hits | breaks(bytes.size() - 8)) != 0;
}

const char* SideName(TSide side) {
  return side == TSide::Browser ? "browser" : "host";
}

// The start of every line of a side, in session (its member, or empty).
std::string Head(const std::string& session, TSide from) {
  std::string head = "{\"t\":\"";
  head += *GTime;
  head += '"';
  head += session;
  head += ",\"from\":\"";
  head += SideName(from);
  return head + "\"";
}

// How many bytes from p form one UTF-8 character in its shortest form (the host's decoder and
// rule); 0 if none does.
std::size_t CharacterAt(const unsigned char* p, const unsigned char* end) {
  const TUTF8Char c = DecodeUTF8(p, std::size_t(end - p), 0);
  return c.Error == TErrorCode::None && IsShortestUTF8(c) ? c.Size : 0;
}

}  // namespace

std::string JSONText(std::string_view text) {
  std::string out = "\"";
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c >= 0x80) {
      const std::size_t count = CharacterAt(p, end);
      out += count == 0 ? std::string("\\ufffd")
                        : std::string(reinterpret_cast<const char*>(p), count);
      p += count == 0 ? 1 : count;
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20) {
      out += "\\u00";
      AppendHexByte(out, c, THexCase::Lower);
    } else {
      out += char(c);
    }
    ++p;
  }
  return out + "\"";
}

TSessionLog::TSessionLog(std::intptr_t file) : FFile(file), FNaming(++GNamings) {
  if (FFile >= 0) FWriter.emplace([this] { WriteInTurn(); });
}

std::unique_ptr<TSessionLog> TSessionLog::Open(const std::string& path, std::string& error) {
  const std::intptr_t file = OpenForAppending(path, error);
  if (file < 0) return nullptr;
  return std::unique_ptr<TSessionLog>(new TSessionLog(file));
}

std::unique_ptr<TSessionLog> TSessionLog::Discarding() {
  return std::unique_ptr<TSessionLog>(new TSessionLog(-1));
}

TSessionLog::~TSessionLog() {
  {
    TLocked lock(FMonitor);
    FStopping = true;
    FMonitor.NotifyAll();
  }
  if (FWriter) FWriter->Join();
  {
    // Lines still waiting for a place that no one will commit now (a relay that never came back
    // from a write), in their order all the same.
    TLocked lock(FMonitor);
    for (auto& [order, lines] : FWaiting) Put(lines);
    FWaiting.clear();
  }
  WriteCommitted();
  if (FFile >= 0) ClosePipe(FFile);
}

void TSessionLog::NameSession(std::uint64_t id) {
  FSession = ",\"session\":" + std::to_string(id);
  FNaming = ++GNamings;
}

void TSessionLog::Add(const std::string& line) {
  GHeld += line;
  GHeld += "}\n";
}

TLogMark TSessionLog::Mark() {
  return {FMarked++, std::chrono::system_clock::now()};
}

void TSessionLog::Begin(const TLogMark& mark) {
  GOrder = mark.Order;
  GTime = &TimeText(mark.Time);
  GHeld.clear();
  // Room for a busy piece's lines, once: growing to it would copy them over and over.
  GHeld.Reserve(KHeldAtLeast);
}

void TSessionLog::Put(TLineBuffer& lines) {
  FCommittedBytes += lines.size();
  if (!FCommitted.empty() && lines.size() <= KCopiedAtMost &&
      FCommitted.back().capacity() - FCommitted.back().size() >= lines.size()) {
    FCommitted.back() += lines.View();
    lines.clear();
    return;
  }
  FCommitted.push_back(std::move(lines));
}

void TSessionLog::Commit() {
  {
    TLocked lock(FMonitor);
    if (GOrder != FReached) {
      FWaiting.emplace(GOrder, std::move(GHeld));
    } else {
      Put(GHeld);
      ++FReached;
      // Those that waited for this one.
      for (auto next = FWaiting.begin(); next != FWaiting.end() && next->first == FReached;
           next = FWaiting.erase(next), ++FReached) {
        Put(next->second);
      }
    }
    // A spare buffer, so that the next lines do not grow one from nothing.
    if (GHeld.capacity() == 0 && !FSpare.empty()) {
      GHeld.swap(FSpare.back());
      FSpare.pop_back();
    }
  }
  GHeld.clear();
}

void TSessionLog::Flush(std::size_t atLeast) {
  if (!FWriter) {
    // Nothing to write to: the lines are let go here.
    WriteCommitted();
    return;
  }
  bool here = false;
  {
    TLocked lock(FMonitor);
    // A few lines while the file is idle, as one message at a time makes, are written here: to
    // wake the writer for them would cost more than the write.
    here = atLeast == 0 && !FWriteWanted && !FWriterBusy && FCommittedBytes <= KWriteHereAtMost;
    if (!here) {
      if (FCommittedBytes > 0 && FCommittedBytes >= atLeast && !FWriteWanted) {
        FWriteWanted = true;
        // A busy writer looks again once it has written: to wake it would cost a system call.
        if (FWriterWaits) FMonitor.NotifyAll();
      }
      while (FCommittedBytes > KUnwrittenAtMost && !FStopping) {
        FRoomWanted = true;
        FMonitor.Wait(std::nullopt);
      }
    }
  }
  if (here) WriteCommitted();
}

void TSessionLog::WriteCommitted() {
  // One writer at a time, in the order the lines were taken; the lines are taken out under the
  // lock and written outside it, so that a slow file does not hold those who commit.
  TLocked writing(FWriting);
  {
    TLocked lock(FMonitor);
    FWritten.swap(FCommitted);
    FCommittedBytes = 0;
    // Only for one who waits for room: the writer waits on the same monitor, and to wake it for
    // nothing on every line written would cost a message's time.
    if (FRoomWanted) {
      FRoomWanted = false;
      FMonitor.NotifyAll();
    }
  }
  for (const TLineBuffer& lines : FWritten) {
    if (!lines.empty() && FFile >= 0) WritePipe(FFile, lines.View(), std::nullopt);
  }
  {
    // The buffers kept for the lines to come.
    TLocked lock(FMonitor);
    for (TLineBuffer& lines : FWritten) {
      if (FSpare.size() >= KSpareAtMost) break;
      lines.clear();
      FSpare.push_back(std::move(lines));
    }
  }
  FWritten.clear();
}

void TSessionLog::WriteInTurn() {
  for (bool wrote = false;; wrote = true) {
    {
      // The lock taken back after a write is held on into the next wait.
      TLocked lock(FMonitor);
      if (wrote) FWriterBusy = false;
      while (!FWriteWanted && !FStopping) {
        FWriterWaits = true;
        FMonitor.Wait(std::nullopt);
      }
      FWriterWaits = false;
      // What is left once stopping is written by the one who stops it.
      if (FStopping) return;
      FWriteWanted = false;
      FWriterBusy = true;
    }
    WriteCommitted();
  }
}

void TSessionLog::NotJSON(TSide from, std::uint64_t length, std::string_view payload,
                          const std::string& problem) {
  Add(Head(FSession, from) + ",\"len\":" + std::to_string(length) +
      ",\"problem\":" + JSONText(problem) + ",\"hex\":\"" + Hex(payload) + "\"");
}

// Why JSON the frame check takes (as the host's reader does) cannot stand in a line as it is,
// where the log must stay strict JSON for --read-log and jq: a byte-order mark first, or UTF-8
// that is not in its shortest form; empty if it can.
static std::string NotStrict(std::string_view payload) {
  if (payload.substr(0, 3) == "\xEF\xBB\xBF")
    return "JSON after a UTF-8 byte-order mark (kept in hex)";
  const auto* data = reinterpret_cast<const std::uint8_t*>(payload.data());
  for (std::size_t at = 0; at < payload.size();) {
    if (data[at] < 0x80) {
      ++at;
      continue;
    }
    const TUTF8Char c = DecodeUTF8(data, payload.size(), at);
    if (c.Error != TErrorCode::None || !IsShortestUTF8(c))
      return "JSON whose UTF-8 is not all in its shortest form: an overlong form, a surrogate or "
             "a value past U+10FFFF at byte " +
             std::to_string(at) + " (kept in hex)";
    at += c.Size;
  }
  return {};
}

void TSessionLog::Frame(TSide from, std::uint64_t length, std::string_view payload, bool kept) {
  // Apart, so that the common line's function stays small.
  if (kept && !IsJSONDocument(payload)) {
    NotJSON(from, length, payload, "not JSON: " + JSONProblem(std::string(payload)));
    return;
  }
  if (kept) {
    if (const std::string why = NotStrict(payload); !why.empty()) {
      NotJSON(from, length, payload, why);
      return;
    }
  }
  // The common line written in place, as a busy session makes many.
  const std::string_view head = FrameHead(from);
  constexpr std::string_view KJSON = ",\"json\":";
  char* const start = GHeld.Room(head.size() + 24 + KJSON.size() + payload.size() + 2);
  char* end = start;
  const auto put = [&end](std::string_view text) {
    std::memcpy(end, text.data(), text.size());
    end += text.size();
  };
  put(head);
  end = std::to_chars(end, end + 24, length).ptr;
  if (!kept) {
    put(",\"kept\":false}\n");
  } else {
    put(KJSON);
    // Last, so that --read-log finds it as it is. Line breaks in JSON are only ever white space.
    char* const copy = end;
    put(payload);
    if (HasLineBreak(payload))
      std::replace_if(
          copy, end, [](char c) { return c == '\n' || c == '\r'; }, ' ');
    put("}\n");
  }
  GHeld.Grow(std::size_t(end - start));
}

std::string_view TSessionLog::FrameHead(TSide from) const {
  const TFrameHead& head = GFrameHeads[from == TSide::Browser ? 0 : 1];
  if (head.Naming == FNaming && head.TimeChanges == GTimeChanges) {
    return {head.Text.data(), head.Size};
  }
  return NewFrameHead(from);
}

std::string_view TSessionLog::NewFrameHead(TSide from) const {
  TFrameHead& head = GFrameHeads[from == TSide::Browser ? 0 : 1];
  char* end = head.Text.data();
  const auto put = [&end](std::string_view text) {
    std::memcpy(end, text.data(), text.size());
    end += text.size();
  };
  put("{\"t\":\"");
  put(std::string_view(*GTime).substr(0, 32));
  put("\"");
  put(std::string_view(FSession).substr(0, 40));
  put(from == TSide::Browser ? ",\"from\":\"browser\",\"len\":" : ",\"from\":\"host\",\"len\":");
  head.Naming = FNaming;
  head.TimeChanges = GTimeChanges;
  head.Size = std::size_t(end - head.Text.data());
  return {head.Text.data(), head.Size};
}

void TSessionLog::NotAFrame(TSide from, const std::string& what, std::string_view bytes) {
  Add(Head(FSession, from) + ",\"problem\":" + JSONText(what) + ",\"hex\":\"" + Hex(bytes) + "\"");
}

void TSessionLog::Errors(std::string_view text) {
  Add(Head(FSession, TSide::Host) + ",\"stderr\":" + JSONText(text));
}

void TSessionLog::Event(const std::string& name, const std::string& what,
                        const std::string& members) {
  Begin(Mark());
  Add("{\"t\":\"" + *GTime + "\"" + FSession + ",\"event\":" + JSONText(name) +
      ",\"what\":" + JSONText(what) + members);
  Commit();
  // On the file before anything else happens: the browser may kill the recorder next.
  WriteCommitted();
}
