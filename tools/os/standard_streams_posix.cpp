#include <fcntl.h>

#include <initializer_list>

#include "standard_streams.h"

// nm-client's own input and output never block: every wait on them is a poll with a deadline.
TStandardStreams OwnStandardStreams() {
  for (const int fd : {0, 1}) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  return {0, 1, 2};
}
