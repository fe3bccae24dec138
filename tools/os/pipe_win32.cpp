#include "pipe_win32.h"

#include <algorithm>
#include <chrono>

#include "deadline.h"
#include "text_win32.h"

namespace {

// As much as a Linux pipe holds. (Chromium asks for the default, none, where a write waits for
// the host to read it; it does not wait for its writes, but nm-client would, for a message to
// a host that never reads.)
constexpr DWORD KPipeBuffer = 65536;

// At most this much in one read or write, so that a count fits a DWORD.
constexpr std::size_t KMaxTransfer = 1 << 20;

// How often a read of a plain end looks whether bytes have come, while it waits for them.
constexpr DWORD KPollMs = 5;

// An operation of ours on an end that has not finished: cancelled and waited for before its
// OVERLAPPED goes, as Windows may write to it until then.
class TPending {
 public:
  explicit TPending(TPipeEnd& end) : FEnd(end) { FOverlapped.hEvent = end.Event.Get(); }
  ~TPending() { Cancel(); }
  TPending(const TPending&) = delete;
  TPending& operator=(const TPending&) = delete;
  OVERLAPPED* Get() { return &FOverlapped; }
  void Started() { FStarted = true; }
  // What it did, once its event is set; false if it failed.
  bool Finish(DWORD& done) {
    FStarted = false;
    return GetOverlappedResult(FEnd.Handle.Get(), &FOverlapped, &done, TRUE) != FALSE;
  }
  // Cancelled; what it did before that.
  DWORD Cancel() {
    DWORD done = 0;
    if (!FStarted) return done;
    CancelIoEx(FEnd.Handle.Get(), &FOverlapped);
    Finish(done);
    return done;
  }

 private:
  TPipeEnd& FEnd;
  OVERLAPPED FOverlapped{};
  bool FStarted = false;
};

// One read or write, waited for until deadline; what was done by then (a part, if cut short).
TTransfer Transfer(TPipeEnd& end, bool write, char* data, DWORD count, DWORD& done,
                   TDeadline deadline) {
  TPending pending(end);
  const BOOL now = write ? WriteFile(end.Handle.Get(), data, count, nullptr, pending.Get())
                         : ReadFile(end.Handle.Get(), data, count, nullptr, pending.Get());
  if (!now && GetLastError() != ERROR_IO_PENDING) return TTransfer::Closed;
  pending.Started();
  if (WaitForSingleObject(end.Event.Get(), WaitTime(deadline)) != WAIT_OBJECT_0) {
    done = pending.Cancel();
    return TTransfer::TimedOut;
  }
  return pending.Finish(done) ? TTransfer::Done : TTransfer::Closed;
}

// Starts waiting for the child to open end; false if it cannot be waited for. Not pending when
// the child has opened it, or opened and closed it already (a host that ends at once).
bool StartConnect(TPipeEnd& end, TPending& pending, bool& waiting) {
  waiting = false;
  if (ConnectNamedPipe(end.Handle.Get(), pending.Get())) return true;
  const DWORD error = GetLastError();
  if (error == ERROR_IO_PENDING) {
    pending.Started();
    waiting = true;
    return true;
  }
  return error == ERROR_PIPE_CONNECTED || error == ERROR_NO_DATA;
}

// One plain read or write. (A handle that cmd.exe opened for a redirection reads from its
// offset 0 again when read overlapped, under Wine.) A read waits for bytes until deadline where
// the handle is a pipe, which PeekNamedPipe tells; else it blocks.
TTransfer PlainTransfer(TPipeEnd& end, bool write, char* data, DWORD count, DWORD& done,
                        TDeadline deadline) {
  const HANDLE handle = end.Handle.Get();
  if (write)
    return WriteFile(handle, data, count, &done, nullptr) ? TTransfer::Done : TTransfer::Closed;
  for (;;) {
    DWORD ready = 0;
    if (!PeekNamedPipe(handle, nullptr, 0, nullptr, &ready, nullptr)) {
      const DWORD error = GetLastError();
      if (error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA) return TTransfer::Closed;
      break;  // not a pipe
    }
    if (ready > 0) {
      count = std::min(count, ready);
      break;
    }
    if (WaitTime(deadline) == 0) return TTransfer::TimedOut;
    Sleep(KPollMs);
  }
  return ReadFile(handle, data, count, &done, nullptr) && done > 0 ? TTransfer::Done
                                                                   : TTransfer::Closed;
}

// One read or write of end, plain or overlapped.
TTransfer TransferOf(TPipeEnd& end, bool write, char* data, DWORD count, DWORD& done,
                     TDeadline deadline) {
  return end.Plain ? PlainTransfer(end, write, data, count, done, deadline)
                   : Transfer(end, write, data, count, done, deadline);
}

}  // namespace

std::intptr_t PlainEnd(HANDLE handle) {
  auto* end = new TPipeEnd{THandle(handle), THandle(), true};
  return reinterpret_cast<std::intptr_t>(end);
}

std::unique_ptr<TPipeEnd> CreatePipeEnd(const std::wstring& name, bool inbound,
                                        std::string& error) {
  auto end = std::make_unique<TPipeEnd>();
  end->Handle = THandle(CreateNamedPipeW(name.c_str(),
                                         (inbound ? PIPE_ACCESS_INBOUND : PIPE_ACCESS_OUTBOUND) |
                                             FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                         PIPE_TYPE_BYTE | PIPE_WAIT, 1, KPipeBuffer, KPipeBuffer,
                                         5000, nullptr));
  end->Event = THandle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!end->Handle || !end->Event) {
    error = LastError("CreateNamedPipe");
    return nullptr;
  }
  return end;
}

TPipeEnd& EndOf(std::intptr_t pipe) {
  // TChild carries our pipe ends as numbers.
  return *reinterpret_cast<TPipeEnd*>(pipe);  // NOLINT(performance-no-int-to-ptr)
}

DWORD WaitTime(TDeadline deadline) {
  if (!deadline) return INFINITE;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        *deadline - std::chrono::steady_clock::now())
                        .count();
  // Rounded up, so that the wait does not end just before the deadline.
  return left < 0 ? 0 : DWORD(std::min<long long>(left + 1, INFINITE - 1));
}

TConnect AwaitConnections(TPipeEnd& input, TPipeEnd& output, HANDLE process, TDeadline deadline) {
  TPipeEnd* ends[2] = {&input, &output};
  TPending pending[2] = {TPending(input), TPending(output)};
  bool waiting[2];
  for (int i = 0; i < 2; ++i) {
    if (!StartConnect(*ends[i], pending[i], waiting[i])) return TConnect::Failed;
  }
  while (waiting[0] || waiting[1]) {
    HANDLE waited[3];
    int which[3];
    DWORD count = 0;
    for (int i = 0; i < 2; ++i) {
      if (waiting[i]) {
        which[count] = i;
        waited[count++] = ends[i]->Event.Get();
      }
    }
    waited[count] = process;
    const DWORD signalled = WaitForMultipleObjects(count + 1, waited, FALSE, WaitTime(deadline));
    if (signalled == WAIT_TIMEOUT) return TConnect::TimedOut;
    if (signalled == WAIT_OBJECT_0 + count) return TConnect::Ended;
    if (signalled >= WAIT_OBJECT_0 + count) return TConnect::Failed;
    // (What is still pending is cancelled as pending goes.)
    const int i = which[signalled - WAIT_OBJECT_0];
    DWORD ignored = 0;
    waiting[i] = false;
    if (!pending[i].Finish(ignored)) return TConnect::Failed;
  }
  return TConnect::Connected;
}

TTransfer WritePipe(std::intptr_t pipe, std::string_view bytes, TDeadline deadline,
                    std::size_t* written) {
  std::size_t done = 0;
  TTransfer status = TTransfer::Done;
  while (done < bytes.size() && status == TTransfer::Done) {
    DWORD count = 0;
    status = TransferOf(EndOf(pipe), true, const_cast<char*>(bytes.data() + done),
                        DWORD(std::min(bytes.size() - done, KMaxTransfer)), count, deadline);
    done += count;
    if (status == TTransfer::Done && count == 0) status = TTransfer::Closed;
  }
  if (written) *written = done;
  return status;
}

TReadSome ReadSome(std::intptr_t pipe, char* buffer, std::size_t count, TDeadline deadline) {
  for (;;) {
    DWORD read = 0;
    const TTransfer status = TransferOf(EndOf(pipe), false, buffer,
                                        DWORD(std::min(count, KMaxTransfer)), read, deadline);
    if (read > 0) return {TTransfer::Done, read};
    // (A write of no bytes reads as none: not the end.)
    if (status != TTransfer::Done) return {status, 0};
  }
}

void ClosePipe(std::intptr_t pipe) {
  delete &EndOf(pipe);
}
