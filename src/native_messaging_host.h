#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "byte_string.h"
#include "handle_stream.h"

// The native messaging host: frames of a 4-byte little-endian length and UTF-8 JSON over the
// standard handles, and the listener that echoes the "text" member of each object message.
class TNativeMessagingHost {
 public:
  TNativeMessagingHost() = delete;

  // Creates the streams over standard input and standard output.
  static void Initialize();
  // Releases the output stream, then the input stream; the handles stay open.
  static void Finalize();

  // Answers messages until standard input ends; an error that ends it escapes as an Exception.
  static void Listen();

 private:
  // The next frame's length, or nothing once the input has ended (partway through included).
  static std::optional<std::int32_t> ReadLength();
  // The whole payload of length bytes, or nothing if the input ended first.
  static std::optional<TByteString> ReadMessage(std::int32_t length);
  // Writes bytes as one frame: the length, then the bytes, as two write requests.
  static void WriteMessage(std::string_view bytes);

  // Reads until count bytes are in; false if the input ended first.
  static bool ReadFully(char* buffer, std::size_t count);
  static void WriteFully(const char* buffer, std::size_t count);

  static std::optional<THandleStream> FInput;
  static std::optional<THandleStream> FOutput;
};
