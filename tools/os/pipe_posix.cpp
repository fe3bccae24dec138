#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "pipe.h"

namespace {

// Milliseconds for poll until deadline: -1 for none, 0 once it has passed.
int PollTimeout(TDeadline deadline) {
  if (!deadline) return -1;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        *deadline - std::chrono::steady_clock::now())
                        .count();
  // Rounded up, so that the wait does not end just before the deadline.
  return left < 0 ? 0 : int(std::min<long long>(left + 1, 1 << 30));
}

// Waits until fd is ready for events; false at the deadline.
bool AwaitReady(int fd, short events, TDeadline deadline) {
  for (;;) {
    pollfd polled{fd, events, 0};
    const int n = poll(&polled, 1, PollTimeout(deadline));
    if (n < 0 && errno == EINTR) continue;
    return n != 0;
  }
}

TTransfer WriteSome(int pipe, std::string_view bytes, TDeadline deadline, std::size_t& done) {
  while (done < bytes.size()) {
    const ssize_t n = write(pipe, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += std::size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!AwaitReady(pipe, POLLOUT, deadline)) return TTransfer::TimedOut;
      continue;
    }
    return TTransfer::Closed;
  }
  return TTransfer::Done;
}

}  // namespace

TTransfer WritePipe(std::intptr_t pipe, std::string_view bytes, TDeadline deadline,
                    std::size_t* written) {
  std::size_t done = 0;
  const TTransfer status = WriteSome(int(pipe), bytes, deadline, done);
  if (written) *written = done;
  return status;
}

TReadSome ReadSome(std::intptr_t pipe, char* buffer, std::size_t count, TDeadline deadline) {
  // Waited for before the read, not after one that finds nothing: a relay between a browser and
  // a host that answer one message at a time would otherwise make a read for nothing each time.
  for (;;) {
    if (!AwaitReady(int(pipe), POLLIN, deadline)) return {TTransfer::TimedOut, 0};
    const ssize_t n = read(int(pipe), buffer, count);
    if (n > 0) return {TTransfer::Done, std::size_t(n)};
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    return {TTransfer::Closed, 0};
  }
}

void ClosePipe(std::intptr_t pipe) {
  close(int(pipe));
}
