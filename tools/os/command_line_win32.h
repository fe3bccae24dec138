#pragma once

#include <string>
#include <vector>

// Command lines built as each browser builds them on Windows, so that what nm-client starts is
// what the browser starts, however cmd.exe or the host reads them.

// Chromium's base::CommandLine::GetCommandLineString for program and arguments: program trimmed
// of white space, each argument quoted when it holds a space, tab, backslash or quote (so every
// absolute path is), a switch ("-", "--" or "/" and a name) with only its value quoted.
std::wstring ChromiumCommandLine(const std::wstring& program,
                                 const std::vector<std::wstring>& arguments);

// Chromium's start through the command interpreter (launch_context_win.cc):
// COMSPEC /d /s /c "<command line>" < \\.\pipe\...in > \\.\pipe\...out.
std::wstring ChromiumShellLine(const std::wstring& comspec, const std::wstring& commandLine,
                               const std::wstring& inPipe, const std::wstring& outPipe);

// Firefox's subprocess quoting (subprocess_win.worker.js, quoteString): an argument is quoted only
// when it holds white space (as JavaScript's \s has it) or a quote.
std::wstring FirefoxQuoted(const std::wstring& argument);

// Firefox's command line for program and arguments, each quoted as above and joined by spaces; for
// a .bat or .cmd program, cmd.exe /s/c "<that>", to be run by COMSPEC.
std::wstring FirefoxCommandLine(const std::wstring& program,
                                const std::vector<std::wstring>& arguments);

// Whether Chromium starts program without the command interpreter: an .exe, in any case, under
// the policy NativeHostsExecutablesLaunchDirectly (launchDirectly).
bool ChromiumStartsDirectly(const std::wstring& program, bool launchDirectly);

// Whether Firefox runs program through the command interpreter: a .bat or .cmd, in any case.
bool FirefoxRunsThroughShell(const std::wstring& program);
