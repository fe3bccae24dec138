#include "session_record.h"

std::vector<const TEvent*> FramesFor(const TRecord& record, int message, int before) {
  std::vector<const TEvent*> frames;
  int number = 0;
  for (const TEvent& event : record.Events) {
    if (event.Kind == TEventKind::InputClosed) break;
    if (event.Kind != TEventKind::Frame) continue;
    if (event.Messages == message + 1 && number < before) frames.push_back(&event);
    ++number;
  }
  return frames;
}

std::vector<const TEvent*> AllFrames(const TRecord& record) {
  std::vector<const TEvent*> frames;
  for (const TEvent& event : record.Events) {
    if (event.Kind == TEventKind::Frame) frames.push_back(&event);
  }
  return frames;
}

const TEvent* FirstOf(const TRecord& record, TEventKind kind) {
  for (const TEvent& event : record.Events) {
    if (event.Kind == kind) return &event;
  }
  return nullptr;
}

const TEvent* FirstOver(const TRecord& record, std::uint32_t limit) {
  for (const TEvent& event : record.Events) {
    const bool fault = event.Kind == TEventKind::NotAFrame;
    if (fault && event.Fault == TFrameFault::OverLimit) return &event;
    // Past a break in the framing, lengths are read from whatever bytes came.
    if (fault) return nullptr;
    if (event.Kind == TEventKind::Frame && event.Length > limit) return &event;
  }
  return nullptr;
}

std::string MessageLabel(const TRecord& record, int message) {
  for (const TEvent& event : record.Events) {
    if (event.Kind == TEventKind::Sent && event.Messages == message) return event.Bytes;
  }
  return "no message";
}

std::string LastErrorLines(const TRecord& record, int lines) {
  std::string text = record.Errors;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (text.empty()) return text;
  std::size_t from = text.size();
  for (int n = 0; n < lines && from != std::string::npos && from > 0; ++n) {
    from = text.rfind('\n', from - 1);
  }
  std::string tail = from == std::string::npos ? text : text.substr(from + 1);
  for (char& c : tail) {
    if (c == '\n') c = '|';
    if (c == '\r' || c == '\t') c = ' ';
  }
  return tail;
}
