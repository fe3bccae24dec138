#pragma once

#include <cstddef>
#include <string_view>

#include "handle_request.h"
#include "platform.h"

// Text output on a handle through a 128-byte buffer, opened on first use. The buffer goes out
// in one write request each time it fills, at each line break on a console, and at Close.
class TConsoleTextOutput {
 public:
  using TWriteFunction = std::size_t (*)(THandle, const void*, std::size_t);
  using TQueryFunction = THandleType (*)(THandle);

  static constexpr std::size_t KBufferSize = 128;

  explicit TConsoleTextOutput(THandle handle, TWriteFunction write = WriteRequest,
                              TQueryFunction query = QueryHandleType)
      : FHandle(handle), FWrite(write), FQuery(query) {}

  // Writes one piece of text, converted by itself. Raises EInOutError when the handle is
  // unusable or a write request fails.
  void Write(std::string_view text);
  // Writes CR LF.
  void WriteLine();
  // Writes what is left in the buffer; a failure is ignored.
  void Close() noexcept;

 private:
  void Open();
  void Flush();

  THandle FHandle;
  TWriteFunction FWrite;
  TQueryFunction FQuery;
  bool FOpen = false;
  THandleType FType = THandleType::PipeOrFile;
  char FBuffer[KBufferSize];
  std::size_t FCount = 0;
};
