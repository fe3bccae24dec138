#include "frame_watch.h"

#include <string>

void TFrameWatch::Frame(std::uint32_t length, std::string_view payload, bool kept) {
  FLog.Frame(FFrom, length, payload, kept);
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
  FLog.NotAFrame(FFrom, what, bytes);
}
