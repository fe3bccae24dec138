#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "thread.h"

struct TThread::TState {
  std::thread Thread;
};

TThread::TThread(std::function<void()> body) : FState(new TState{std::thread(std::move(body))}) {}

TThread::~TThread() {
  Join();
}

void TThread::Join() {
  if (FState->Thread.joinable()) FState->Thread.join();
}

void TThread::CancelBlockedIo() {}

struct TMonitor::TState {
  std::mutex Mutex;
  std::condition_variable Changed;
};

TMonitor::TMonitor() : FState(new TState) {}

TMonitor::~TMonitor() = default;

void TMonitor::Lock() {
  FState->Mutex.lock();
}

void TMonitor::Unlock() {
  FState->Mutex.unlock();
}

void TMonitor::Wait(std::optional<std::chrono::steady_clock::time_point> deadline) {
  std::unique_lock lock(FState->Mutex, std::adopt_lock);
  if (deadline) {
    FState->Changed.wait_until(lock, *deadline);
  } else {
    FState->Changed.wait(lock);
  }
  lock.release();
}

void TMonitor::NotifyAll() {
  FState->Changed.notify_all();
}
