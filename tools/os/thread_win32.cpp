#include <windows.h>

#include <stdexcept>

#include "pipe_win32.h"
#include "text_win32.h"
#include "thread.h"

// (GCC's win32 thread model, which the Windows build uses, has no std::thread or std::mutex.)
struct TThread::TState {
  std::function<void()> Body;
  HANDLE Thread = nullptr;
};

namespace {

DWORD WINAPI RunThread(void* state) {
  static_cast<std::function<void()>*>(state)->operator()();
  return 0;
}

}  // namespace

TThread::TThread(std::function<void()> body) : FState(new TState{std::move(body), nullptr}) {
  FState->Thread = CreateThread(nullptr, 0, RunThread, &FState->Body, 0, nullptr);
  if (!FState->Thread) throw std::runtime_error(LastError("CreateThread"));
}

TThread::~TThread() {
  Join();
}

void TThread::Join() {
  if (!FState->Thread) return;
  WaitForSingleObject(FState->Thread, INFINITE);
  CloseHandle(FState->Thread);
  FState->Thread = nullptr;
}

void TThread::CancelBlockedIo() {
  if (FState->Thread) CancelSynchronousIo(FState->Thread);
}

struct TMonitor::TState {
  SRWLOCK Lock = SRWLOCK_INIT;
  CONDITION_VARIABLE Changed = CONDITION_VARIABLE_INIT;
};

TMonitor::TMonitor() : FState(new TState) {}

TMonitor::~TMonitor() = default;

void TMonitor::Lock() {
  AcquireSRWLockExclusive(&FState->Lock);
}

void TMonitor::Unlock() {
  ReleaseSRWLockExclusive(&FState->Lock);
}

void TMonitor::Wait(std::optional<std::chrono::steady_clock::time_point> deadline) {
  SleepConditionVariableSRW(&FState->Changed, &FState->Lock, WaitTime(deadline), 0);
}

void TMonitor::NotifyAll() {
  WakeAllConditionVariable(&FState->Changed);
}
