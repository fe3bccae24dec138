#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "handle_win32.h"
#include "pipe.h"
#include "subprocess.h"

// Our end of a named pipe to a child, opened for overlapped I/O so that every wait on it has a
// bound, with the event each operation on it waits on; or (Plain) a handle as it was given to us
// (our standard handles, the recorder's log), read and written with plain blocking calls.
struct TPipeEnd {
  THandle Handle;
  THandle Event;
  bool Plain = false;
};

// The handle as a plain end (TPipeEnd), owned by it, as ReadSome, WritePipe and ClosePipe take it.
std::intptr_t PlainEnd(HANDLE handle);

// A new pipe named name, of which we read (inbound: the child's output) or write (its input);
// none, with why in error, if it cannot be made.
std::unique_ptr<TPipeEnd> CreatePipeEnd(const std::wstring& name, bool inbound, std::string& error);

// The end behind a TChild's Input or Output.
TPipeEnd& EndOf(std::intptr_t pipe);

// Milliseconds for a wait until deadline: INFINITE for none, 0 once it has passed.
DWORD WaitTime(TDeadline deadline);

// How the wait for a child to open both pipes ended.
enum class TConnect { Connected, Ended, TimedOut, Failed };

// Waits until the child has opened both pipes (as Chromium does), has ended first, or deadline.
TConnect AwaitConnections(TPipeEnd& input, TPipeEnd& output, HANDLE process, TDeadline deadline);
