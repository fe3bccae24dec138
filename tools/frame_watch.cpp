#include "frame_watch.h"

#include "json_reader.h"

void TFrameWatch::Note(const char* bytes, std::size_t count, TWatchNotes& notes) {
  notes.Piece = bytes;
  notes.Count = count;
  notes.Notes.clear();
  notes.Copies.clear();
  FNotes = &notes;
  FReader.Feed(bytes, count);
  FNotes = nullptr;
}

void TFrameWatch::Lines(const TWatchNotes& notes) {
  for (const TWatchNotes::TNote& note : notes.Notes) {
    const std::string_view bytes = notes.Bytes(note);
    switch (note.Kind) {
      case TWatchNotes::TKind::NotAFrame:
        FLog.NotAFrame(FFrom, note.What, bytes);
        break;
      case TWatchNotes::TKind::NotKept:
        FLog.JudgedFrame(FFrom, note.Length, {}, false, true);
        break;
      default:
        FLog.JudgedFrame(FFrom, note.Length, bytes, true, note.Kind == TWatchNotes::TKind::JSON);
        break;
    }
  }
}

void TFrameWatch::Place(TWatchNotes::TNote& note, std::string_view bytes) {
  const auto piece = reinterpret_cast<std::uintptr_t>(FNotes->Piece);
  const auto at = reinterpret_cast<std::uintptr_t>(bytes.data());
  note.Size = bytes.size();
  if (at >= piece && at + bytes.size() <= piece + FNotes->Count) {
    note.Offset = at - piece;
    return;
  }
  note.Copied = true;
  note.Offset = FNotes->Copies.size();
  FNotes->Copies += bytes;
}

void TFrameWatch::Frame(std::uint32_t length, std::string_view payload, bool kept) {
  if (!FNotes) {
    FLog.Frame(FFrom, length, payload, kept);
    return;
  }
  // The JSON check here and the line elsewhere: each is about half of what a frame costs.
  TWatchNotes::TNote& note = FNotes->Notes.emplace_back();
  note.Length = length;
  note.Kind = !kept                     ? TWatchNotes::TKind::NotKept
              : IsJSONDocument(payload) ? TWatchNotes::TKind::JSON
                                        : TWatchNotes::TKind::NotJSON;
  if (kept) Place(note, payload);
}

void TFrameWatch::NotAFrame(TFrameFault fault, std::string_view bytes, std::uint32_t length,
                            std::uint32_t left) {
  const std::string who = FFrom == TSide::Host ? "the host" : "the browser";
  std::string what = FaultText(fault, who, length, left);
  if (fault == TFrameFault::TextLine) {
    // The log shows the line itself, as a reader of it would want.
    std::string line(bytes);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    what = who + " wrote text: '" + line + "'";
  }
  if (!FNotes) {
    FLog.NotAFrame(FFrom, what, bytes);
    return;
  }
  TWatchNotes::TNote& note = FNotes->Notes.emplace_back();
  note.Kind = TWatchNotes::TKind::NotAFrame;
  note.What = std::move(what);
  Place(note, bytes);
}
