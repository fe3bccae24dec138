#pragma once

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "frame_reader.h"

// What happened in a conversation with a host, as data: what was sent, every frame that came
// with its time, what was not a frame, each close, and how the host ended. The checks of a host
// judge this, never the text of a report.

enum class TEventKind : std::uint8_t {
  Sent,         // a message (or bytes) to the host
  Frame,        // a whole frame from the host
  NotAFrame,    // what came from the host that is not a frame
  InputClosed,  // the host's input closed, as a browser closes a port
  OutputEnded,  // the host's output ended
};

struct TEvent {
  explicit TEvent(TEventKind kind = TEventKind::Sent) : Kind(kind) {}
  TEventKind Kind;
  std::chrono::milliseconds At{0};  // since the host was started
  // Sent: its number, from 0; else how many messages had been sent before it.
  int Messages = 0;
  std::uint32_t Length = 0;  // Frame: its length; NotAFrame: the frame's, where there is one
  std::uint32_t Left = 0;    // NotAFrame: what was missing of the frame
  bool Kept = true;          // Frame: whether Bytes holds the payload
  // Frame: its payload (when kept); NotAFrame: the bytes it is about; Sent: what it was, in words.
  std::string Bytes;
  TFrameFault Fault = TFrameFault::TextLine;  // NotAFrame
};

struct TRecord {
  std::vector<TEvent> Events;
  std::string Errors;  // the last KMaxErrorsKept bytes of the host's standard error, if piped
};

// The most of a host's standard error that is kept: its last lines say why it ended.
constexpr std::size_t KMaxErrorsKept = 2048;

// The frames that came after message number `message` was sent and before the next one was,
// while the host's input was open (-1: before the first); of those, the ones numbered below
// `before` (frames are numbered from 0 as they came).
std::vector<const TEvent*> FramesFor(const TRecord& record, int message,
                                     int before = std::numeric_limits<int>::max());
// Every frame that came, in order.
std::vector<const TEvent*> AllFrames(const TRecord& record);
// The first event of kind, if any.
const TEvent* FirstOf(const TRecord& record, TEventKind kind);
// The first frame over limit before the framing broke, if any.
const TEvent* FirstOver(const TRecord& record, std::uint32_t limit);
// The label of message number `message`, as it was sent.
std::string MessageLabel(const TRecord& record, int message);
// The last lines of the host's standard error, as one line ("" if none).
std::string LastErrorLines(const TRecord& record, int lines = 3);
