#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// A thread, and a lock with one condition. One implementation per OS (thread_posix.cpp,
// thread_win32.cpp).

// Runs body on a thread of its own until Join.
class TThread {
 public:
  explicit TThread(std::function<void()> body);
  ~TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;
  void Join();
  // Ends a read or write that the thread is blocked in, which then fails (Windows: the plain
  // standard handles, which have no deadline; elsewhere every wait is bounded, and nothing).
  void CancelBlockedIo();

 private:
  struct TState;
  std::unique_ptr<TState> FState;
};

// A lock and one condition to wait on under it.
class TMonitor {
 public:
  TMonitor();
  ~TMonitor();
  TMonitor(const TMonitor&) = delete;
  TMonitor& operator=(const TMonitor&) = delete;
  void Lock();
  void Unlock();
  // With the lock held: releases it until NotifyAll or the deadline (none: no limit), or
  // spuriously, then holds it again.
  void Wait(std::optional<std::chrono::steady_clock::time_point> deadline);
  void NotifyAll();

 private:
  struct TState;
  std::unique_ptr<TState> FState;
};

// Holds monitor's lock for the scope it lives in.
class TLocked {
 public:
  explicit TLocked(TMonitor& monitor) : FMonitor(monitor) { FMonitor.Lock(); }
  ~TLocked() { FMonitor.Unlock(); }
  TLocked(const TLocked&) = delete;
  TLocked& operator=(const TLocked&) = delete;

 private:
  TMonitor& FMonitor;
};
