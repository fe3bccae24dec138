#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// What the host takes from the operating system; one implementation file per OS.

using THandle = std::intptr_t;

// Process-wide set-up before anything else runs (for instance, broken pipes must not kill).
void InitializePlatform();

THandle StdInputHandle();
THandle StdOutputHandle();
THandle StdErrorHandle();

// One read request for up to count bytes; the bytes delivered, 0 at end of input or on failure.
// Calls interrupted before delivering anything are repeated.
std::size_t ReadHandle(THandle handle, void* buffer, std::size_t count);

// One write request for count bytes; the bytes written, 0 on failure.
std::size_t WriteHandle(THandle handle, const void* buffer, std::size_t count);

// The operating system's code for the last failed call on this thread.
int LastOSError();

enum class THandleType { Console, PipeOrFile, Unusable };

// What kind of handle this is; Unusable when the system cannot tell (LastOSError says why).
THandleType QueryHandleType(THandle handle);

// Text of the host (UTF-8) in the encoding for an output of that type.
std::string EncodeForOutput(std::string_view text, THandleType type);

// The user locale's decimal separator as UTF-8; "." when it has none or more than one character.
std::string UserDecimalSeparator();
