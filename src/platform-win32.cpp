#include <windows.h>

#include <string>

#include "platform.h"

namespace {

// The platform interface carries handles as numbers.
HANDLE AsHandle(THandle handle) {
  return reinterpret_cast<HANDLE>(handle);  // NOLINT(performance-no-int-to-ptr)
}

THandle StdHandle(DWORD which) {
  return reinterpret_cast<THandle>(GetStdHandle(which));
}

std::wstring Widen(std::string_view text) {
  if (text.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
  std::wstring wide(std::size_t(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), wide.data(), size);
  return wide;
}

std::string Narrow(const std::wstring& wide, UINT codePage) {
  if (wide.empty()) return {};
  // No flags: the converter substitutes best-fit characters, else the code page's default.
  const int size =
      WideCharToMultiByte(codePage, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string narrow(std::size_t(size), '\0');
  WideCharToMultiByte(codePage, 0, wide.data(), int(wide.size()), narrow.data(), size, nullptr,
                      nullptr);
  return narrow;
}

}  // namespace

void InitializePlatform() {}

THandle StdInputHandle() {
  return StdHandle(STD_INPUT_HANDLE);
}
THandle StdOutputHandle() {
  return StdHandle(STD_OUTPUT_HANDLE);
}
THandle StdErrorHandle() {
  return StdHandle(STD_ERROR_HANDLE);
}

bool StdInputIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

// ReadFile and WriteFile on the raw handle: the C runtime's text mode would turn LF into CR LF
// and corrupt frames. A closed pipe (ERROR_BROKEN_PIPE) is end of input like any failure. A pipe
// in non-blocking mode (PIPE_NOWAIT) answers a read with ERROR_NO_DATA while it is empty, and a
// write with success and nothing written while it is full.
TIOResult ReadHandle(THandle handle, void* buffer, std::size_t count) {
  DWORD delivered = 0;
  if (ReadFile(AsHandle(handle), buffer, DWORD(count), &delivered, nullptr)) {
    return {delivered, TIOStatus::Done};
  }
  return {0, GetLastError() == ERROR_NO_DATA ? TIOStatus::WouldBlock : TIOStatus::Failed};
}

TIOResult WriteHandle(THandle handle, const void* buffer, std::size_t count) {
  DWORD written = 0;
  if (!WriteFile(AsHandle(handle), buffer, DWORD(count), &written, nullptr)) {
    return {0, TIOStatus::Failed};  // ERROR_NO_DATA here means the reader has gone
  }
  return {written, written == 0 ? TIOStatus::WouldBlock : TIOStatus::Done};
}

void WaitForHandle(THandle handle, TWaitFor what) {
  // An anonymous pipe cannot be waited on for room: give its reader a moment.
  if (what == TWaitFor::Writing) {
    Sleep(1);
    return;
  }
  // Until the pipe has data, or can no longer be looked at (the next read then says why).
  DWORD available = 0;
  while (PeekNamedPipe(AsHandle(handle), nullptr, 0, nullptr, &available, nullptr) &&
         available == 0) {
    Sleep(1);
  }
}

int LastOSError() {
  return int(GetLastError());
}

THandleType QueryHandleType(THandle handle) {
  SetLastError(NO_ERROR);
  const DWORD type = GetFileType(AsHandle(handle));
  if (type == FILE_TYPE_UNKNOWN) return THandleType::Unusable;
  DWORD mode = 0;
  // A character device that is not a console (NUL, a serial port) takes bytes as they are.
  if (type == FILE_TYPE_CHAR && GetConsoleMode(AsHandle(handle), &mode)) {
    return THandleType::Console;
  }
  return THandleType::PipeOrFile;
}

std::string EncodeForOutput(std::string_view text, THandleType type) {
  const UINT codePage = type == THandleType::Console ? GetConsoleOutputCP() : GetACP();
  return Narrow(Widen(text), codePage);
}

std::string UserDecimalSeparator() {
  wchar_t separator[8] = {};
  const int size = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, separator, 8);
  // The size counts the terminating null; one character is one unit or a surrogate pair.
  const bool pair = size == 3 && IS_HIGH_SURROGATE(separator[0]) && IS_LOW_SURROGATE(separator[1]);
  if (size != 2 && !pair) return ".";
  return Narrow(std::wstring(separator, std::size_t(size - 1)), CP_UTF8);
}
