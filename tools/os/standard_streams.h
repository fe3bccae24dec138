#pragma once

#include <cstdint>

// nm-client's own standard streams, as pipe.h reads and writes them.

// nm-client's own standard input, output and error; input and output made to never block (every
// wait on them is then bounded by ReadSome's and WriteAll's deadlines), error left as it is, as
// it may be shared with the browser. (Windows: the handles as given, read and written plainly;
// a read of a pipe still waits no later than its deadline, a write blocks.)
struct TStandardStreams {
  std::intptr_t Input = -1;
  std::intptr_t Output = -1;
  std::intptr_t Errors = -1;
};
TStandardStreams OwnStandardStreams();
