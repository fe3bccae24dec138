#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "deadline.h"

// Reads and writes of a pipe (a child's, or nm-client's own standard streams), each bounded
// by a deadline. One implementation per OS (pipe_posix.cpp, pipe_win32.cpp).

enum class TTransfer { Done, Closed, TimedOut };

// Writes all of bytes: Closed once the reader has gone, TimedOut at deadline with part unwritten;
// how many were written, whatever the outcome, in written if given.
TTransfer WritePipe(std::intptr_t pipe, std::string_view bytes, TDeadline deadline,
                    std::size_t* written = nullptr);

struct TReadSome {
  TTransfer Status = TTransfer::Done;  // Closed: the end of the stream
  std::size_t Count = 0;               // bytes read, when Done (never 0 then)
};

// Up to count bytes, waiting no later than deadline.
TReadSome ReadSome(std::intptr_t pipe, char* buffer, std::size_t count, TDeadline deadline);

void ClosePipe(std::intptr_t pipe);
