#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "child_process.h"

namespace {

std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
  std::wstring out(std::size_t(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), out.data(), size);
  return out;
}

std::string Narrow(const std::wstring& text) {
  if (text.empty()) return {};
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(std::size_t(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), size, nullptr,
                      nullptr);
  return out;
}

// Windows' words for an error code, without the closing period and line break.
std::string Message(DWORD code) {
  wchar_t* text = nullptr;
  FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out = text ? Narrow(text) : std::string();
  LocalFree(text);
  while (!out.empty() &&
         (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.')) {
    out.pop_back();
  }
  return out.empty() ? "error " + std::to_string(code) : out;
}

std::string LastError(const char* what) {
  return std::string(what) + ": " + Message(GetLastError());
}

// Our end of a pipe to the child, opened for overlapped I/O (so that waiting for the child to
// open it can end when the child does), with the event each operation on it waits on.
struct TPipeEnd {
  HANDLE Handle = INVALID_HANDLE_VALUE;
  HANDLE Event = nullptr;
};

TPipeEnd* EndOf(std::intptr_t pipe) {
  return reinterpret_cast<TPipeEnd*>(pipe);
}

// Milliseconds for a wait until deadline: INFINITE for none, 0 once it has passed.
DWORD WaitTime(TDeadline deadline) {
  if (!deadline) return INFINITE;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        *deadline - std::chrono::steady_clock::now())
                        .count();
  // Rounded up, so that the wait does not end just before the deadline.
  return left < 0 ? 0 : DWORD(std::min<long long>(left + 1, INFINITE - 1));
}

// One read or write, waited for until deadline; what was done by then (a part, if cut short).
TTransfer Transfer(TPipeEnd& end, bool write, char* data, DWORD count, DWORD& done,
                   TDeadline deadline) {
  OVERLAPPED overlapped{};
  overlapped.hEvent = end.Event;
  const BOOL started = write ? WriteFile(end.Handle, data, count, nullptr, &overlapped)
                             : ReadFile(end.Handle, data, count, nullptr, &overlapped);
  if (!started && GetLastError() != ERROR_IO_PENDING) return TTransfer::Closed;
  if (WaitForSingleObject(end.Event, WaitTime(deadline)) == WAIT_TIMEOUT) {
    // Cancelled, and done with before overlapped goes; a part may have gone through.
    CancelIo(end.Handle);
    GetOverlappedResult(end.Handle, &overlapped, &done, TRUE);
    return TTransfer::TimedOut;
  }
  return GetOverlappedResult(end.Handle, &overlapped, &done, TRUE) ? TTransfer::Done
                                                                   : TTransfer::Closed;
}

// As much as a Linux pipe holds. (Chromium asks for the default, none, where a write waits for
// the host to read it; it does not wait for its writes, but nm-client would, for a message to
// a host that never reads.)
constexpr DWORD KPipeBuffer = 65536;

// A named pipe of which we read (inbound: the child's output) or write (its input).
TPipeEnd* CreatePipeEnd(const std::wstring& name, bool inbound, std::string& error) {
  const HANDLE handle =
      CreateNamedPipeW(name.c_str(),
                       (inbound ? PIPE_ACCESS_INBOUND : PIPE_ACCESS_OUTBOUND) |
                           FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                       PIPE_TYPE_BYTE | PIPE_WAIT, 1, KPipeBuffer, KPipeBuffer, 5000, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = LastError("CreateNamedPipe");
    return nullptr;
  }
  auto* end = new TPipeEnd{handle, CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  return end;
}

void CloseEnd(TPipeEnd* end) {
  if (!end) return;
  CloseHandle(end->Handle);
  if (end->Event) CloseHandle(end->Event);
  delete end;
}

// Quoted for CommandLineToArgvW and the C runtime's parsing of the command line, only where
// needed, as both browsers quote the arguments they pass.
std::wstring Quoted(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring out = L"\"";
  for (std::size_t i = 0;; ++i) {
    std::size_t backslashes = 0;
    while (i < argument.size() && argument[i] == L'\\') {
      ++i;
      ++backslashes;
    }
    if (i == argument.size()) {
      out.append(backslashes * 2, L'\\');
      break;
    }
    if (argument[i] == L'"') {
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    out += argument[i];
  }
  return out + L"\"";
}

std::wstring Environment(const wchar_t* name) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  value.resize(GetEnvironmentVariableW(name, value.data(), size));
  return value;
}

bool EndsWith(const std::wstring& text, const wchar_t* suffix) {
  const std::wstring end(suffix);
  if (text.size() < end.size()) return false;
  return CompareStringOrdinal(text.data() + text.size() - end.size(), int(end.size()), end.data(),
                              int(end.size()), TRUE) == CSTR_EQUAL;
}

HANDLE Inheritable(HANDLE handle) {
  HANDLE copy = nullptr;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
      !DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                       DUPLICATE_SAME_ACCESS)) {
    return nullptr;
  }
  return copy;
}

HANDLE OpenInheritable(const std::wstring& name, DWORD access) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const HANDLE handle = CreateFileW(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    &inherit, OPEN_EXISTING, 0, nullptr);
  return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

// Waits until the child has opened both our pipes, as Chromium does, or has ended first.
bool AwaitConnections(TPipeEnd& input, TPipeEnd& output, HANDLE process, TDeadline deadline) {
  OVERLAPPED overlapped[2]{};
  TPipeEnd* ends[2] = {&input, &output};
  bool pending[2] = {false, false};
  for (int i = 0; i < 2; ++i) {
    overlapped[i].hEvent = ends[i]->Event;
    if (!ConnectNamedPipe(ends[i]->Handle, &overlapped[i])) {
      // Not pending when the child has opened it, or opened and closed it already (a host that
      // ends at once).
      const DWORD error = GetLastError();
      if (error == ERROR_IO_PENDING) {
        pending[i] = true;
      } else if (error != ERROR_PIPE_CONNECTED && error != ERROR_NO_DATA) {
        for (int j = 0; j < i; ++j) {
          if (pending[j]) CancelIo(ends[j]->Handle);
        }
        return false;
      }
    }
  }
  bool connected = true;
  while (pending[0] || pending[1]) {
    HANDLE waited[3];
    int which[3];
    DWORD count = 0;
    for (int i = 0; i < 2; ++i) {
      if (pending[i]) {
        which[count] = i;
        waited[count++] = ends[i]->Event;
      }
    }
    waited[count] = process;
    const DWORD signalled = WaitForMultipleObjects(count + 1, waited, FALSE, WaitTime(deadline));
    if (signalled >= WAIT_OBJECT_0 && signalled < WAIT_OBJECT_0 + count) {
      const int i = which[signalled - WAIT_OBJECT_0];
      DWORD ignored;
      pending[i] = false;
      if (!GetOverlappedResult(ends[i]->Handle, &overlapped[i], &ignored, FALSE)) connected = false;
      continue;
    }
    // Ended first, the deadline passed, or the wait failed: the waits are cancelled, and done
    // before overlapped goes.
    connected = false;
    for (int i = 0; i < 2; ++i) {
      if (!pending[i]) continue;
      CancelIo(ends[i]->Handle);
      DWORD ignored;
      GetOverlappedResult(ends[i]->Handle, &overlapped[i], &ignored, TRUE);
      pending[i] = false;
    }
  }
  return connected;
}

void Release(const TChild& child) {
  CloseHandle(reinterpret_cast<HANDLE>(child.Process));
  // The job ends whatever the child left running (as Firefox ends a host's job).
  if (child.Group != -1) CloseHandle(reinterpret_cast<HANDLE>(child.Group));
}

// The registry's view of a root key: HKCU has one (its Software is shared by both views); HKLM
// has a 32-bit and a 64-bit one on 64-bit Windows, and one on 32-bit Windows.
struct TView {
  REGSAM Flag;
  const char* Label;
};

std::vector<TView> Views(bool machine) {
  BOOL wow64 = FALSE;
  IsWow64Process(GetCurrentProcess(), &wow64);
  if (!machine || !wow64) return {{0, ""}};
  return {{KEY_WOW64_32KEY, " (32-bit view)"}, {KEY_WOW64_64KEY, " (64-bit view)"}};
}

// The default value of key, a string, or empty.
std::wstring DefaultValue(HKEY root, const std::wstring& key, REGSAM view) {
  HKEY opened;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE | view, &opened) != ERROR_SUCCESS) {
    return {};
  }
  DWORD type = 0, size = 0;
  std::wstring value;
  if (RegQueryValueExW(opened, nullptr, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ)) {
    value.resize(size / sizeof(wchar_t) + 1);
    size = DWORD(value.size() * sizeof(wchar_t));
    if (RegQueryValueExW(opened, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value.data()),
                         &size) != ERROR_SUCCESS) {
      size = 0;
    }
    value.resize(size / sizeof(wchar_t));
    while (!value.empty() && value.back() == L'\0') value.pop_back();
  }
  RegCloseKey(opened);
  if (type == REG_EXPAND_SZ && !value.empty()) {
    std::wstring expanded(ExpandEnvironmentStringsW(value.c_str(), nullptr, 0), L'\0');
    expanded.resize(
        ExpandEnvironmentStringsW(value.c_str(), expanded.data(), DWORD(expanded.size())));
    while (!expanded.empty() && expanded.back() == L'\0') expanded.pop_back();
    value = expanded;
  }
  return value;
}

// Where each browser's key is under HKCU and HKLM, in the order it reads them (README.md, "How
// the browsers find and start a host on Windows").
struct TWindowsBrowser {
  const char* Name;
  TBrowserFamily Family;
  std::vector<const char*> Keys;  // within one view, in order
};

const TWindowsBrowser KBrowsers[] = {
    {"chrome", TBrowserFamily::Chromium, {"Software\\Google\\Chrome\\NativeMessagingHosts"}},
    // Chromium's own builds fall back on Chrome's key in each view.
    {"chromium",
     TBrowserFamily::Chromium,
     {"Software\\Chromium\\NativeMessagingHosts",
      "Software\\Google\\Chrome\\NativeMessagingHosts"}},
    {"edge", TBrowserFamily::Chromium, {"Software\\Microsoft\\Edge\\NativeMessagingHosts"}},
    {"firefox", TBrowserFamily::Firefox, {"Software\\Mozilla\\NativeMessagingHosts"}},
};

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

// Chromium: "%COMSPEC% /d /s /c "<command line>" < \\.\pipe\…in > \\.\pipe\…out", hidden, in the
// host's folder, the browser waiting until both pipes are open. Firefox (and nm-client HOST):
// directly, the pipes as standard input and output, a .bat or .cmd host through
// "%COMSPEC% /s/c". Both put the host in a console of its own that nobody sees; here it shares
// nm-client's, and its standard error is nm-client's.
std::optional<TChild> StartChild(const std::string& program,
                                 const std::vector<std::string>& arguments,
                                 const std::string& folder, std::optional<TBrowserFamily> family,
                                 TDeadline deadline, std::string& error) {
  // Chromium's pipes are named by a random number; one that no other pipe has will do.
  static unsigned counter = 0;
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  std::uint64_t number = (std::uint64_t(GetCurrentProcessId()) << 40) ^
                         std::uint64_t(now.QuadPart) ^ (std::uint64_t(++counter) << 32);
  std::wstring token;
  do {
    token.insert(token.begin(), L"0123456789abcdef"[number & 15]);
    number >>= 4;
  } while (number != 0);
  const std::wstring inName = std::wstring(L"\\\\.\\pipe\\chrome.nativeMessaging.in.") + token;
  const std::wstring outName = std::wstring(L"\\\\.\\pipe\\chrome.nativeMessaging.out.") + token;
  TPipeEnd* input = CreatePipeEnd(inName, false, error);
  if (!input) return std::nullopt;
  TPipeEnd* output = CreatePipeEnd(outName, true, error);
  if (!output) {
    CloseEnd(input);
    return std::nullopt;
  }

  std::wstring commandLine = Quoted(Wide(program));
  for (const std::string& argument : arguments) commandLine += L" " + Quoted(Wide(argument));
  const bool chromium = family == TBrowserFamily::Chromium;
  const std::wstring comspec = Environment(L"COMSPEC");
  std::wstring application = Wide(program);
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  if (chromium) {
    if (comspec.empty()) {
      error = "COMSPEC is not set, and Chromium starts hosts through it";
      CloseEnd(input);
      CloseEnd(output);
      return std::nullopt;
    }
    // (Chromium lets CreateProcess find the program in the command line.)
    application.clear();
    commandLine = comspec + L" /d /s /c \"" + commandLine + L"\" < " + inName + L" > " + outName;
    startup.StartupInfo.dwFlags |= STARTF_USESHOWWINDOW;
    startup.StartupInfo.wShowWindow = SW_HIDE;
    // The command interpreter's own input is nothing, its output our standard error.
    startup.StartupInfo.hStdInput = OpenInheritable(L"NUL", GENERIC_READ);
    startup.StartupInfo.hStdOutput = Inheritable(GetStdHandle(STD_ERROR_HANDLE));
  } else {
    if (EndsWith(application, L".bat") || EndsWith(application, L".cmd")) {
      commandLine = L"cmd.exe /s/c \"" + commandLine + L"\"";
      application = comspec;
    }
    startup.StartupInfo.hStdInput = OpenInheritable(inName, GENERIC_READ);
    startup.StartupInfo.hStdOutput = OpenInheritable(outName, GENERIC_WRITE);
  }
  startup.StartupInfo.hStdError = Inheritable(GetStdHandle(STD_ERROR_HANDLE));
  if (!startup.StartupInfo.hStdInput || !startup.StartupInfo.hStdOutput) {
    error = LastError("opening the pipes");
  }

  // Only these handles go to the child.
  HANDLE inherited[3];
  DWORD count = 0;
  for (const HANDLE handle : {startup.StartupInfo.hStdInput, startup.StartupInfo.hStdOutput,
                              startup.StartupInfo.hStdError}) {
    if (handle) inherited[count++] = handle;
  }
  SIZE_T listSize = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
  std::string list(listSize, '\0');
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list.data());
  const bool restricted =
      InitializeProcThreadAttributeList(attributes, 1, 0, &listSize) &&
      UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                count * sizeof(HANDLE), nullptr, nullptr);
  if (restricted) startup.lpAttributeList = attributes;

  PROCESS_INFORMATION process{};
  const std::wstring workingFolder = Wide(folder);
  const BOOL started =
      error.empty() &&
      CreateProcessW(application.empty() ? nullptr : application.c_str(), commandLine.data(),
                     nullptr, nullptr, TRUE,
                     CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT |
                         (restricted ? EXTENDED_STARTUPINFO_PRESENT : 0),
                     nullptr, workingFolder.c_str(), &startup.StartupInfo, &process);
  const DWORD startError = GetLastError();
  if (restricted) DeleteProcThreadAttributeList(attributes);
  for (DWORD i = 0; i < count; ++i) CloseHandle(inherited[i]);
  if (!started) {
    if (error.empty()) error = Message(startError);
    CloseEnd(input);
    CloseEnd(output);
    return std::nullopt;
  }

  // A job, so that giving up on the host ends it even when the command interpreter started it.
  // (Windows 7 puts no job inside another, nor may a job that forbids it: then only the child.)
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (job &&
      (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) ||
       !AssignProcessToJobObject(job, process.hProcess))) {
    CloseHandle(job);
    job = nullptr;
  }
  ResumeThread(process.hThread);
  CloseHandle(process.hThread);

  TChild child;
  child.Process = reinterpret_cast<std::intptr_t>(process.hProcess);
  child.Group = job ? reinterpret_cast<std::intptr_t>(job) : -1;
  child.Input = reinterpret_cast<std::intptr_t>(input);
  child.Output = reinterpret_cast<std::intptr_t>(output);
  if (chromium && !AwaitConnections(*input, *output, process.hProcess, deadline)) {
    const TChildEnd end = WaitForChild(child, 0);
    if (!end.Ended) KillChild(child);
    error = end.Ended ? "it exited with status " + std::to_string(end.ExitStatus) +
                            " before it opened its standard input and output"
                      : "it did not open its standard input and output";
    CloseEnd(input);
    CloseEnd(output);
    return std::nullopt;
  }
  return child;
}

TTransfer WriteAll(std::intptr_t pipe, const std::string& bytes, TDeadline deadline) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD written = 0;
    const auto count = DWORD(std::min<std::size_t>(bytes.size() - done, 1 << 20));
    const TTransfer status = Transfer(*EndOf(pipe), true, const_cast<char*>(bytes.data() + done),
                                      count, written, deadline);
    done += written;
    if (status != TTransfer::Done) return status;
    if (written == 0) return TTransfer::Closed;
  }
  return TTransfer::Done;
}

TReadSome ReadSome(std::intptr_t pipe, char* buffer, std::size_t count, TDeadline deadline) {
  for (;;) {
    DWORD read = 0;
    const TTransfer status = Transfer(*EndOf(pipe), false, buffer,
                                      DWORD(std::min<std::size_t>(count, 1 << 20)), read, deadline);
    if (read > 0) return {TTransfer::Done, read};
    // (A write of no bytes reads as none: not the end.)
    if (status != TTransfer::Done) return {status, 0};
  }
}

void ClosePipe(std::intptr_t pipe) {
  CloseEnd(EndOf(pipe));
}

TChildEnd WaitForChild(const TChild& child, int milliseconds) {
  const auto process = reinterpret_cast<HANDLE>(child.Process);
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
    TerminateJobObject(reinterpret_cast<HANDLE>(child.Group), 1);
  } else {
    TerminateProcess(reinterpret_cast<HANDLE>(child.Process), 1);
    // Without a job, a host behind cmd.exe lives on with the pipe of its output: it is cut, so
    // that reading from it ends.
    DisconnectNamedPipe(EndOf(child.Output)->Handle);
  }
  WaitForChild(child, -1);
}

bool EndGroup(const TChild&) {
  return false;
}

std::optional<std::chrono::milliseconds> ChildCpuTime(const TChild& child) {
  ULONGLONG hundredNs = 0;
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION job{};
  FILETIME created, exited, kernel, user;
  if (child.Group != -1 &&
      QueryInformationJobObject(reinterpret_cast<HANDLE>(child.Group),
                                JobObjectBasicAccountingInformation, &job, sizeof job, nullptr)) {
    hundredNs = ULONGLONG(job.TotalUserTime.QuadPart + job.TotalKernelTime.QuadPart);
  } else if (GetProcessTimes(reinterpret_cast<HANDLE>(child.Process), &created, &exited, &kernel,
                             &user)) {
    hundredNs = (ULONGLONG(kernel.dwHighDateTime) << 32 | kernel.dwLowDateTime) +
                (ULONGLONG(user.dwHighDateTime) << 32 | user.dwLowDateTime);
  } else {
    return std::nullopt;
  }
  return std::chrono::milliseconds(static_cast<long long>(hundredNs / 10000));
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
  DWORD milliseconds = INFINITE;
  if (deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          *deadline - std::chrono::steady_clock::now())
                          .count();
    // Rounded up, so that the wait does not end just before the deadline.
    milliseconds = left < 0 ? 0 : DWORD(std::min<long long>(left + 1, INFINITE - 1));
  }
  SleepConditionVariableSRW(&FState->Changed, &FState->Lock, milliseconds, 0);
}

void TMonitor::NotifyAll() {
  WakeAllConditionVariable(&FState->Changed);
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

std::optional<std::string> ReadWholeFile(const std::string& path, std::string& error) {
  const HANDLE file =
      CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = Message(GetLastError());
    return std::nullopt;
  }
  std::string text;
  char buffer[65536];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0)
    text.append(buffer, read);
  CloseHandle(file);
  return text;
}

std::vector<TManifestPlace> ManifestPlaces(const std::string& name, const std::string& browser,
                                           const std::string& scope, const TLookup&,
                                           std::string& error) {
  const TWindowsBrowser* found = nullptr;
  for (const TWindowsBrowser& b : KBrowsers) {
    if (browser == b.Name) found = &b;
  }
  if (!found) {
    error = "on Windows, --browser is chrome, chromium, edge or firefox, not " + browser;
    return {};
  }
  struct TRoot {
    HKEY Key;
    const char* Name;
    const char* Scope;
  };
  const TRoot roots[] = {{HKEY_CURRENT_USER, "HKCU", "user"},
                         {HKEY_LOCAL_MACHINE, "HKLM", "system"}};
  std::vector<TManifestPlace> places;
  for (const TRoot& root : roots) {
    if (!scope.empty() && scope != root.Scope) continue;
    for (const TView& view : Views(root.Key == HKEY_LOCAL_MACHINE)) {
      for (const char* key : found->Keys) {
        const std::string path = std::string(key) + "\\" + name;
        TManifestPlace place;
        place.Scope = root.Scope;
        place.Family = found->Family;
        place.Where = std::string(root.Name) + "\\" + path + view.Label;
        place.File = Narrow(DefaultValue(root.Key, Wide(path), view.Flag));
        // Firefox takes / for \.
        if (found->Family == TBrowserFamily::Firefox) {
          for (char& c : place.File) c = c == '/' ? '\\' : c;
        }
        places.push_back(place);
      }
    }
  }
  return places;
}

std::vector<std::string> CheckedBrowsers() {
  std::vector<std::string> names;
  for (const TWindowsBrowser& b : KBrowsers) names.push_back(b.Name);
  return names;
}

// The registry tells whether a browser's key is there; a missing browser shows as no manifest.
bool BrowserPresent(const std::string&, const TLookup&) {
  return true;
}
