#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// What the host takes from the operating system; one implementation file per OS, and a fake
// one for the tests and fuzzers (tests/fake_platform.cpp).

using THandle = std::intptr_t;

// Process-wide set-up before anything else runs (for instance, broken pipes must not kill).
void InitializePlatform();

THandle StdInputHandle();
THandle StdOutputHandle();
THandle StdErrorHandle();

// Whether standard input is a terminal (a console on Windows): a person started the host by
// hand, where a browser gives it a pipe.
bool StdInputIsTerminal();

enum class TIOStatus : std::uint8_t {
  Done,        // Bytes were transferred; 0 from a read is end of input
  WouldBlock,  // a handle in non-blocking mode has nothing to give or no room yet
  Failed,
};

struct TIOResult {
  std::size_t Bytes;
  TIOStatus Status;
};

// One read request for up to count bytes (count >= 1). A call interrupted before it transferred
// anything is repeated.
TIOResult ReadHandle(THandle handle, void* buffer, std::size_t count);

// One write request for count bytes (count >= 1), repeated like a read when interrupted.
TIOResult WriteHandle(THandle handle, const void* buffer, std::size_t count);

enum class TWaitFor : std::uint8_t { Reading, Writing };

// Returns once a request of that kind on the handle may make progress (or would fail), after a
// request found a handle in non-blocking mode not ready.
void WaitForHandle(THandle handle, TWaitFor what);

// The operating system's code for the last failed call on this thread.
int LastOSError();

enum class THandleType : std::uint8_t { Console, PipeOrFile, Unusable };

// What kind of handle this is; Unusable when the system cannot tell (LastOSError says why).
THandleType QueryHandleType(THandle handle);

// Text of the host (UTF-8) in the encoding for an output of that type.
std::string EncodeForOutput(std::string_view text, THandleType type);

// The user locale's decimal separator as UTF-8; "." when it has none or more than one character.
std::string UserDecimalSeparator();
