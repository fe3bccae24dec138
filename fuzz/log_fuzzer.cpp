// Any bytes as a recorder's log, as --read-log prints it, fed in pieces the fuzzer chooses: the
// output, the verdict and the error are those of the whole read at once; once the printer
// stops it stays stopped; until then it prints of each line what that line prints alone,
// nothing or one whole line, with no control character that a terminal would act on and no
// broken UTF-8 sequence.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "log_printer.h"
#include "pieces.h"
#include "utf8.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

struct TPrinted {
  std::string Out;
  std::string Error;
  bool Ok = false;
  bool Stopped = false;  // a piece was refused
};

// The log fed in pieces of the sizes given, over and over (none: at once).
TPrinted Printed(std::string_view log, const std::vector<std::size_t>& pieces) {
  std::ostringstream out;
  TLogPrinter printer(out);
  bool going = true;
  for (std::size_t at = 0, k = 0; at < log.size(); ++k) {
    const std::size_t size = pieces.empty() ? log.size() : pieces[k % pieces.size()];
    const bool fed = printer.Feed(log.substr(at, size));
    Require(going || !fed);
    going = fed;
    at += size;
  }
  TPrinted printed;
  printed.Stopped = !going;
  printed.Ok = printer.Finish(printed.Error);
  printed.Out = out.str();
  return printed;
}

// Lines a terminal shows as they are: each ends with its line feed and holds no other C0
// control, no DEL, no C1 control, and only whole UTF-8 sequences.
std::size_t ShownLines(std::string_view out) {
  Require(out.empty() || out.back() == '\n');
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(out.data());
  std::size_t lines = 0;
  for (std::size_t i = 0; i < out.size();) {
    const TUTF8Char c = DecodeUTF8(bytes, out.size(), i);
    Require(c.Error == TErrorCode::None);
    Require((c.Value >= 0x20 && c.Value != 0x7F && (c.Value < 0x80 || c.Value > 0x9F)) ||
            c.Value == '\n');
    lines += c.Value == '\n' ? 1 : 0;
    i += c.Size;
  }
  return lines;
}

// The log's lines that are not empty.
std::vector<std::string_view> NonEmptyLines(std::string_view log) {
  std::vector<std::string_view> lines;
  for (std::size_t at = 0; at < log.size();) {
    std::size_t end = log.find('\n', at);
    if (end == std::string_view::npos) end = log.size();
    if (end > at) lines.push_back(log.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// The lines printed one at a time, each of which prints nothing or one whole line: a line
// is printed as it is whatever comes before or after it.
std::string LineByLine(const std::vector<std::string_view>& lines) {
  std::string out;
  for (const std::string_view line : lines) {
    std::ostringstream printed;
    std::string error;
    const bool ok = PrintLog(std::string(line), printed, error);
    const std::string text = printed.str();
    Require(ok ? !text.empty() && text.find('\n') == text.size() - 1 : text.empty());
    out += text;
  }
  return out;
}

}  // namespace

// The first byte's low four bits say how many of the next bytes are piece sizes (1 to 256
// each); the rest is the log.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto [pieces, log] = PiecedInput(data, size);

  std::ostringstream wholeOut;
  TPrinted whole;
  whole.Ok = PrintLog(std::string(log), wholeOut, whole.Error);
  whole.Out = wholeOut.str();
  Require(whole.Ok == whole.Error.empty());
  const TPrinted inPieces = Printed(log, pieces);
  Require(inPieces.Out == whole.Out && inPieces.Error == whole.Error && inPieces.Ok == whole.Ok);

  const std::size_t shown = ShownLines(whole.Out);
  const std::vector<std::string_view> lines = NonEmptyLines(log);
  Require(whole.Ok ? shown == lines.size() : shown < lines.size());
  // Until the printer stops, what it prints is each line's own.
  if (!inPieces.Stopped) Require(whole.Out == LineByLine(lines));
  return 0;
}
