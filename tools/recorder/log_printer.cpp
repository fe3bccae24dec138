#include "log_printer.h"

#include <cstdint>
#include <ostream>

#include "files.h"
#include "hex_text.h"
#include "json_tree.h"
#include "shown.h"
#include "utf8.h"

namespace {

// The most of a message that a readable line shows.
constexpr std::size_t KShownAtMost = 300;

// text cut after KShownAtMost bytes, at the start of a character, with how much more there is.
std::string Shortened(const std::string& text) {
  if (text.size() <= KShownAtMost) return text;
  std::size_t cut = KShownAtMost;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut) + "... (" + std::to_string(text.size() - cut) + " bytes more)";
}

// Text from the log as a terminal may be shown it: control characters (C0, DEL and C1, which
// a host's standard error may hold to move the cursor or clear the screen), and bytes that
// are no whole UTF-8 sequence (a field cut short), as \xHH.
std::string ControlsShown(std::string_view text) {
  std::string out;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  for (std::size_t i = 0; i < text.size();) {
    const TUTF8Char c = DecodeUTF8(bytes, text.size(), i);
    const bool whole = c.Error == TErrorCode::None;
    const std::size_t size = whole ? c.Size : 1;
    if (whole && c.Value >= 0x20 && c.Value != 0x7F && (c.Value < 0x80 || c.Value > 0x9F)) {
      out.append(text.substr(i, size));
    } else {
      // (A whole character here is a control character, below U+00A0: one byte's worth.)
      AppendHexEscape(out, static_cast<std::uint8_t>(whole ? c.Value : bytes[i]));
    }
    i += size;
  }
  return out;
}

// One line of the log as text; false, with nothing written, if it is not one of the log's.
bool PrintLine(const std::string& line, std::ostream& out) {
  const TJSONTreeResult parsed = BuildJSONTree(line);
  if (!parsed.Tree) return false;
  const TJSONTree& tree = *parsed.Tree;
  const std::optional<std::string> time = StringOf(tree.Find({"t"}));
  if (!time || time->size() < 23) return false;
  const std::optional<std::string> what = StringOf(tree.Find({"what"}));
  const std::optional<std::string> from = StringOf(tree.Find({"from"}));
  // Judged before anything is written: the next line must not be joined to part of this one.
  if (!what && !from) return false;
  out << ControlsShown(std::string_view(*time).substr(11, 12)) << "  ";
  if (const TJSONNode* session = tree.Find({"session"})) {
    out << "[pid " << ControlsShown(session->Text) << "]  ";
  }
  if (what) {
    out << ControlsShown(*what) << "\n";
    return true;
  }
  out << (*from == "browser" ? "browser > host" : "host > browser");
  if (const std::optional<std::string> errors = StringOf(tree.Find({"stderr"}))) {
    out << "  standard error: " << ControlsShown(*errors) << "\n";
    return true;
  }
  if (const TJSONNode* length = tree.Find({"len"})) {
    out << "  " << ControlsShown(length->Text) << " B";
  }
  if (const std::optional<std::string> problem = StringOf(tree.Find({"problem"}))) {
    out << "  " << ControlsShown(*problem);
  } else if (const std::size_t json = line.find(",\"json\":"); json != std::string::npos) {
    // JSON may hold DEL and C1 characters as they are, and tabs between its values.
    out << "  " << ControlsShown(Shortened(line.substr(json + 8, line.size() - json - 9)));
  } else if (tree.Find({"kept"})) {
    out << "  (not kept: over 1 MiB)";
  }
  out << "\n";
  return true;
}

}  // namespace

TLogPrinter::TLogPrinter(std::ostream& out) : FOut(out) {}

bool TLogPrinter::Feed(std::string_view piece) {
  while (!piece.empty() && !FStopped) {
    const std::size_t end = piece.find('\n');
    const std::string_view part = piece.substr(0, end);
    // A line longer than any the log writes: not the log, and not read on (memory and time stay
    // bounded, whatever the file is).
    if (FLine.size() + part.size() > KMaxFileRead) {
      FTooLong = true;
      LineDone();
      FStopped = true;
      break;
    }
    FLine.append(part);
    if (end == std::string_view::npos) break;
    LineDone();
    // So many lines in a row that are not the log's: this is some other file.
    if (FBadInARow >= 100) FStopped = true;
    piece.remove_prefix(end + 1);
  }
  return !FStopped;
}

void TLogPrinter::LineDone() {
  ++FNumber;
  // A line that is not the log's (cut short by a full disk, say) is passed over: the lines
  // after it, of every session, are still read.
  if (!FTooLong && FLine.empty()) return;  // (neither the log's nor against it)
  if (!FTooLong && PrintLine(FLine, FOut)) {
    FLine.clear();
    FBadInARow = 0;
    return;
  }
  ++FBadInARow;
  if (FBad++ == 0) {
    FError = "line " + std::to_string(FNumber) + " is not a line of nm-client's log: " +
             (FTooLong ? "it is longer than " + std::to_string(KMaxFileRead >> 20) + " MiB"
                       : Shown(FLine, 80));
  }
  FLine.clear();
  FTooLong = false;
}

bool TLogPrinter::Finish(std::string& error) {
  if (!FStopped && !FLine.empty()) LineDone();
  error = FError;
  if (FBad > 1) error += " (and " + std::to_string(FBad - 1) + " more such lines)";
  if (FStopped) error += "; the rest of the file was not read";
  return FBad == 0;
}

bool PrintLog(const std::string& text, std::ostream& out, std::string& error) {
  TLogPrinter printer(out);
  printer.Feed(text);
  return printer.Finish(error);
}
