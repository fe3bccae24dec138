#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "child_process.h"
#include "pipe_win32.h"
#include "text_win32.h"

namespace {

// A child's process and job travel as numbers (TChild); here they are handles again.
HANDLE HandleOf(std::intptr_t value) {
  return reinterpret_cast<HANDLE>(value);  // NOLINT(performance-no-int-to-ptr)
}

void Release(const TChild& child) {
  CloseHandle(HandleOf(child.Process));
  // The job ends whatever the child left running (as Firefox ends a host's job).
  if (child.Group != -1) CloseHandle(HandleOf(child.Group));
}

}  // namespace

extern "C" int wmain(int argc, wchar_t** argv) {
  // Frames and replies are bytes; a line is ended by LF, as on Linux (a CR before it is dropped).
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(Narrow(argv[i]));
  return RunNmClient(arguments);
}

TSystem ThisSystem() {
  return TSystem::Windows;
}

TChildEnd WaitForChild(const TChild& child, int milliseconds) {
  const auto process = HandleOf(child.Process);
  if (WaitForSingleObject(process, milliseconds < 0 ? INFINITE : DWORD(milliseconds)) !=
      WAIT_OBJECT_0) {
    return {};
  }
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  Release(child);
  TChildEnd end;
  end.Ended = true;
  end.ExitStatus = static_cast<int>(code);
  return end;
}

void KillChild(const TChild& child) {
  if (child.Group != -1) {
    TerminateJobObject(HandleOf(child.Group), 1);
  } else {
    TerminateProcess(HandleOf(child.Process), 1);
    // Without a job, a host behind cmd.exe lives on with the pipe of its output: it is cut, so
    // that reading from it ends.
    DisconnectNamedPipe(EndOf(child.Output).Handle.Get());
  }
  WaitForChild(child, -1);
}

std::optional<bool> EndGroup(const TChild&) {
  return std::nullopt;
}

std::optional<std::chrono::milliseconds> ChildCpuTime(const TChild& child) {
  ULONGLONG hundredNs = 0;
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION job{};
  FILETIME created, exited, kernel, user;
  if (child.Group != -1 &&
      QueryInformationJobObject(HandleOf(child.Group), JobObjectBasicAccountingInformation, &job,
                                sizeof job, nullptr)) {
    hundredNs = ULONGLONG(job.TotalUserTime.QuadPart + job.TotalKernelTime.QuadPart);
  } else if (GetProcessTimes(HandleOf(child.Process), &created, &exited, &kernel, &user)) {
    hundredNs = (ULONGLONG(kernel.dwHighDateTime) << 32 | kernel.dwLowDateTime) +
                (ULONGLONG(user.dwHighDateTime) << 32 | user.dwLowDateTime);
  } else {
    return std::nullopt;
  }
  return std::chrono::milliseconds(static_cast<long long>(hundredNs / 10000));
}

std::uint64_t ProcessId(const TChild& child) {
  return GetProcessId(HandleOf(child.Process));
}

bool CpuTimeIsMeasured() {
  static const bool measured = [] {
    std::wstring folder(MAX_PATH, L'\0');
    const UINT size = GetSystemDirectoryW(folder.data(), UINT(folder.size()));
    if (size == 0 || size >= folder.size()) return false;
    folder.resize(size);
    std::string error;
    // cmd.exe's endless loop: a busy child that every Windows has.
    const std::optional<TChild> child =
        StartChild(Narrow(folder) + "\\cmd.exe", {"/d", "/c", "for /l %i in (0,0,1) do rem"},
                   Narrow(folder), std::nullopt, false, DeadlineAfter(5000), error);
    if (!child) return false;
    Sleep(400);
    const std::optional<std::chrono::milliseconds> used = ChildCpuTime(*child);
    KillChild(*child);
    ClosePipe(child->Input);
    ClosePipe(child->Output);
    return used && used->count() >= 100;
  }();
  return measured;
}

std::string SignalName(int signal) {
  return "signal " + std::to_string(signal);
}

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

std::string AbsolutePath(const std::string& path) {
  const std::wstring wide = Wide(path);
  const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  std::wstring full(size, L'\0');
  full.resize(GetFullPathNameW(wide.c_str(), size, full.data(), nullptr));
  return full.empty() ? path : Narrow(full);
}

std::string ResolvedPath(const std::string& path, std::string& error) {
  const std::wstring wide = Wide(path);
  const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  std::wstring full(size, L'\0');
  full.resize(GetFullPathNameW(wide.c_str(), size, full.data(), nullptr));
  if (full.empty() || GetFileAttributesW(full.c_str()) == INVALID_FILE_ATTRIBUTES) {
    error = Message(GetLastError());
    return {};
  }
  return Narrow(full);
}

// (Who may run it is the file's access control list, which browsers do not look at first.)
bool PathExists(const std::string& path) {
  return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string WhyNotRunnable(const std::string& path, bool) {
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return path + " does not exist";
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return path + " is not a file";
  return {};
}

// (Who may read or change it is the access control list, which browsers do not look at first.)
std::string WhyNotReadableByAll(const std::string&) {
  return {};
}

std::string WhyNotSafeForEveryone(const std::string&) {
  return {};
}

// The handles as the browser gave them (cmd.exe's redirections for Chromium, pipes for Firefox),
// read and written as they are: plain ends.
TStandardStreams OwnStandardStreams() {
  TStandardStreams own;
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (!input || input == INVALID_HANDLE_VALUE || !output || output == INVALID_HANDLE_VALUE)
    return own;
  own.Input = PlainEnd(input);
  own.Output = PlainEnd(output);
  const HANDLE errors = GetStdHandle(STD_ERROR_HANDLE);
  if (errors && errors != INVALID_HANDLE_VALUE) own.Errors = PlainEnd(errors);
  return own;
}

void PassTerminationTo(const TChild&) {}

void EndChildWithThis(const TChild&) {}
