#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "byte_string.h"
#include "input_stream.h"
#include "output_stream.h"

class TReply;

// The native messaging host: frames of a 4-byte little-endian length and UTF-8 JSON over the
// standard handles, and the listener that echoes the "text" member of each object message.
class TNativeMessagingHost {
 public:
  TNativeMessagingHost() = delete;

  // Creates the streams over standard input and standard output.
  static void Initialize();
  // Releases the streams; the handles stay open. Listen has written out all it held by then.
  static void Finalize();

  // Answers messages until standard input ends; an error that ends it escapes as an Exception.
  // Either way every reply has been written out when it returns.
  static void Listen();

 private:
  // The next frame's length, or nothing once the input has ended (partway through included).
  static std::optional<std::int32_t> ReadLength();
  // The whole payload of length bytes, or nothing if the input ended first.
  static std::optional<TByteString> ReadMessage(std::int32_t length);
  // Writes the reply as one frame, its length and then its bytes, to the output stream.
  static void WriteMessage(const TReply& reply);
  // One message: parsed, its "text" member found, and answered.
  static void Answer(TByteString& payload);

  // Reads until count bytes are in; false if the input ended first. What is held for output is
  // written out before any request that may wait for input.
  static bool ReadFully(char* buffer, std::size_t count);

  static std::optional<TInputStream> FInput;
  static std::optional<TOutputStream> FOutput;
};
