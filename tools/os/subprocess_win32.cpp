#include <windows.h>

#include <algorithm>
#include <string>

#include "pipe.h"
#include "pipe_win32.h"
#include "subprocess.h"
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
                   Narrow(folder), TStartWay::Direct, false, DeadlineAfter(5000), error);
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

void PassTerminationTo(const TChild&) {}

void EndChildWithThis(const TChild&) {}
