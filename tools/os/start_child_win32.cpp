#include <windows.h>

#include <cstdint>
#include <memory>

#include "command_line_win32.h"
#include "handle_win32.h"
#include "hex_text.h"
#include "pipe.h"
#include "pipe_win32.h"
#include "subprocess.h"
#include "text_win32.h"

// Starting a host as a browser does: the pipes, the command line, the process, its job, and the
// wait for it to open the pipes.

namespace {

// Our ends and their names (Errors only when the child's standard error is piped too).
struct TPipes {
  std::unique_ptr<TPipeEnd> Input, Output, Errors;
  std::wstring InName, OutName, ErrName;
};

// Named as Chromium names them, by a number that no other pipe has.
bool CreatePipes(TPipes& pipes, bool errors, std::string& error) {
  static unsigned counter = 0;
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  std::uint64_t number = (std::uint64_t(GetCurrentProcessId()) << 40) ^
                         std::uint64_t(now.QuadPart) ^ (std::uint64_t(++counter) << 32);
  const std::string digits = HexNumber(number, 1);
  const std::wstring token(digits.begin(), digits.end());
  pipes.InName = L"\\\\.\\pipe\\chrome.nativeMessaging.in." + token;
  pipes.OutName = L"\\\\.\\pipe\\chrome.nativeMessaging.out." + token;
  pipes.Input = CreatePipeEnd(pipes.InName, false, error);
  if (pipes.Input) pipes.Output = CreatePipeEnd(pipes.OutName, true, error);
  if (!pipes.Input || !pipes.Output) return false;
  if (!errors) return true;
  // (No browser has this one: a name of our own.)
  pipes.ErrName = L"\\\\.\\pipe\\nm-client.errors." + token;
  pipes.Errors = CreatePipeEnd(pipes.ErrName, true, error);
  return pipes.Errors != nullptr;
}

// What CreateProcess is given: the program (empty: the first word of the command line), the
// command line, and the standard handles the child gets.
struct TLaunchPlan {
  std::wstring Application, CommandLine;
  bool Hidden = false;
  THandle Input, Output, Error;
};

THandle Inheritable(HANDLE handle) {
  HANDLE copy = nullptr;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
      !DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                       DUPLICATE_SAME_ACCESS)) {
    return THandle();
  }
  return THandle(copy);
}

THandle OpenInheritable(const std::wstring& name, DWORD access) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return THandle(CreateFileW(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr));
}

// The child's end of a pipe, in non-blocking mode when asked (which needs the right to change
// its attributes); none if that cannot be.
THandle OpenChildEnd(const std::wstring& name, DWORD access, bool nonBlocking) {
  THandle end = OpenInheritable(name, access | (nonBlocking ? FILE_WRITE_ATTRIBUTES : 0));
  DWORD mode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
  if (end && nonBlocking && !SetNamedPipeHandleState(end.Get(), &mode, nullptr, nullptr)) {
    end.Reset();
  }
  return end;
}

// Chromium: "%COMSPEC% /d /s /c "<command line>" < \\.\pipe\…in > \\.\pipe\…out", hidden, the
// interpreter's own input nothing and its output our standard error; with direct (an .exe under
// NativeHostsExecutablesLaunchDirectly) its command line itself, hidden, on the pipes. Firefox
// (and nm-client HOST): directly, the pipes as standard input and output, a .bat or .cmd through
// "%COMSPEC% /s/c". Standard error is nm-client's, or the errors pipe when there is one.
bool PlanLaunch(const std::wstring& program, const std::vector<std::wstring>& arguments,
                bool chromium, bool direct, bool nonBlocking, const TPipes& pipes,
                TLaunchPlan& plan, std::string& error) {
  const std::wstring comspec = Environment(L"COMSPEC");
  if (chromium && direct) {
    plan.Application = program;
    plan.CommandLine = ChromiumCommandLine(program, arguments);
    plan.Hidden = true;
    plan.Input = OpenChildEnd(pipes.InName, GENERIC_READ, nonBlocking);
    plan.Output = OpenChildEnd(pipes.OutName, GENERIC_WRITE, nonBlocking);
  } else if (chromium) {
    if (comspec.empty()) {
      error = "COMSPEC is not set, and Chromium starts hosts through it";
      return false;
    }
    plan.CommandLine = ChromiumShellLine(comspec, ChromiumCommandLine(program, arguments),
                                         pipes.InName, pipes.OutName);
    plan.Hidden = true;
    plan.Input = OpenInheritable(L"NUL", GENERIC_READ);
    plan.Output = Inheritable(GetStdHandle(STD_ERROR_HANDLE));
  } else {
    plan.Application = FirefoxRunsThroughShell(program) ? comspec : program;
    plan.CommandLine = FirefoxCommandLine(program, arguments);
    plan.Input = OpenChildEnd(pipes.InName, GENERIC_READ, nonBlocking);
    plan.Output = OpenChildEnd(pipes.OutName, GENERIC_WRITE, nonBlocking);
  }
  plan.Error = pipes.Errors ? OpenChildEnd(pipes.ErrName, GENERIC_WRITE, false)
                            : Inheritable(GetStdHandle(STD_ERROR_HANDLE));
  if (!plan.Input || !plan.Output || (pipes.Errors && !plan.Error)) {
    error = LastError("opening the pipes");
    return false;
  }
  return true;
}

// A list of attributes for CreateProcess that lets only handles go to the child.
class TInheritList {
 public:
  explicit TInheritList(const TLaunchPlan& plan) {
    for (const THandle* handle : {&plan.Input, &plan.Output, &plan.Error}) {
      if (*handle) FHandles[FCount++] = handle->Get();
    }
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    FBuffer.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(FBuffer.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
    FList = list;
    if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, FHandles,
                                   FCount * sizeof(HANDLE), nullptr, nullptr)) {
      Clear();
    }
  }
  ~TInheritList() { Clear(); }
  TInheritList(const TInheritList&) = delete;
  TInheritList& operator=(const TInheritList&) = delete;
  // The list, or null where it could not be made (then every inheritable handle goes).
  LPPROC_THREAD_ATTRIBUTE_LIST Get() const { return FList; }

 private:
  void Clear() {
    if (FList) DeleteProcThreadAttributeList(FList);
    FList = nullptr;
  }
  HANDLE FHandles[3];
  DWORD FCount = 0;
  std::string FBuffer;
  LPPROC_THREAD_ATTRIBUTE_LIST FList = nullptr;
};

// The process, suspended, in folder; its thread in thread.
bool Launch(TLaunchPlan& plan, const std::wstring& folder, PROCESS_INFORMATION& process,
            std::string& error) {
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES | (plan.Hidden ? STARTF_USESHOWWINDOW : 0);
  startup.StartupInfo.wShowWindow = SW_HIDE;
  startup.StartupInfo.hStdInput = plan.Input.Get();
  startup.StartupInfo.hStdOutput = plan.Output.Get();
  startup.StartupInfo.hStdError = plan.Error.Get();
  const TInheritList inherited(plan);
  startup.lpAttributeList = inherited.Get();
  const DWORD flags = CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT |
                      (inherited.Get() ? EXTENDED_STARTUPINFO_PRESENT : 0);
  if (!CreateProcessW(plan.Application.empty() ? nullptr : plan.Application.c_str(),
                      plan.CommandLine.data(), nullptr, nullptr, TRUE, flags, nullptr,
                      folder.c_str(), &startup.StartupInfo, &process)) {
    error = Message(GetLastError());
    return false;
  }
  return true;
}

// A job that ends with its last handle, holding process: so that giving up on the host ends it
// even when the command interpreter started it. (Windows 7 puts no job inside another, nor may a
// job that forbids it: then none, and only the child is ended.)
THandle JobFor(HANDLE process) {
  THandle job(CreateJobObjectW(nullptr, nullptr));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (job && (!SetInformationJobObject(job.Get(), JobObjectExtendedLimitInformation, &limits,
                                       sizeof limits) ||
              !AssignProcessToJobObject(job.Get(), process))) {
    job.Reset();
  }
  return job;
}

std::string SecondsText(TDeadline deadline, std::chrono::steady_clock::time_point started) {
  if (!deadline) return {};
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - started).count();
  return " within " + std::to_string((ms + 999) / 1000) + " s";
}

// Why the wait for the pipes failed, once the child is dealt with.
std::string WhyNotConnected(TConnect result, const TChild& child, TDeadline deadline,
                            std::chrono::steady_clock::time_point started) {
  const TChildEnd end = WaitForChild(child, 0);
  if (!end.Ended) KillChild(child);
  if (end.Ended) {
    return "it exited with status " + std::to_string(end.ExitStatus) +
           " before it opened its standard input and output";
  }
  if (result == TConnect::TimedOut) {
    return "it did not open its standard input and output" + SecondsText(deadline, started) +
           " (as Chromium's pipes need); it and all it started were ended";
  }
  return "waiting for it to open its standard input and output failed";
}

}  // namespace

std::optional<TChild> StartChild(const std::string& program,
                                 const std::vector<std::string>& arguments,
                                 const std::string& folder, TStartWay way, bool nonBlocking,
                                 TDeadline deadline, std::string& error,
                                 const TChildOptions& options) {
  const auto started = std::chrono::steady_clock::now();
  const bool chromium = way == TStartWay::ThroughInterpreter;
  const bool direct = chromium && ChromiumStartsDirectly(Wide(program), options.ExeDirectly);
  if (chromium && !direct && nonBlocking) {
    error = "the command interpreter opens the pipes, in blocking mode";
    return std::nullopt;
  }
  TPipes pipes;
  if (!CreatePipes(pipes, options.PipeErrors, error)) return std::nullopt;
  std::vector<std::wstring> wideArguments;
  wideArguments.reserve(arguments.size());
  for (const std::string& argument : arguments) wideArguments.push_back(Wide(argument));
  TLaunchPlan plan;
  if (!PlanLaunch(Wide(program), wideArguments, chromium, direct, nonBlocking, pipes, plan,
                  error)) {
    return std::nullopt;
  }
  PROCESS_INFORMATION process{};
  if (!Launch(plan, Wide(folder), process, error)) return std::nullopt;
  THandle job = JobFor(process.hProcess);
  ResumeThread(process.hThread);
  CloseHandle(process.hThread);
  TChild child;
  child.Process = reinterpret_cast<std::intptr_t>(process.hProcess);
  child.Group = job ? reinterpret_cast<std::intptr_t>(job.Release()) : -1;
  const TConnect connected = chromium && !direct ? AwaitConnections(*pipes.Input, *pipes.Output,
                                                                    process.hProcess, deadline)
                                                 : TConnect::Connected;
  child.Input = reinterpret_cast<std::intptr_t>(pipes.Input.get());
  child.Output = reinterpret_cast<std::intptr_t>(pipes.Output.get());
  if (connected != TConnect::Connected) {
    error = WhyNotConnected(connected, child, deadline, started);
    return std::nullopt;
  }
  // The pipe ends are the child's now (ClosePipe frees them).
  static_cast<void>(pipes.Input.release());
  static_cast<void>(pipes.Output.release());
  if (pipes.Errors) child.Errors = reinterpret_cast<std::intptr_t>(pipes.Errors.release());
  return child;
}
