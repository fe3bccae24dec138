#pragma once

#include <windows.h>

#include <string>

// Text between nm-client (UTF-8) and Windows (UTF-16), and Windows' words for its errors.

// UTF-8 to UTF-16.
std::wstring Wide(const std::string& text);

// UTF-16 to UTF-8.
std::string Narrow(const std::wstring& text);

// Windows' words for an error code, without the closing period and line break.
std::string Message(DWORD code);

// "what: " and the words for GetLastError().
std::string LastError(const char* what);

// The value of an environment variable, or empty.
std::wstring Environment(const wchar_t* name);
