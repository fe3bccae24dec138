#pragma once

#include <string>
#include <vector>

// nm-client's program, apart from the entry point of each OS (main_posix.cpp, main_win32.cpp).

// The program itself (nm_client.cpp), called by the entry point of the OS's file with the
// command-line arguments in UTF-8, without the program's name, once standard input and output
// carry bytes as they are and a write to a pipe whose reader has gone fails instead of ending
// this process. invokedAs: the command as the user typed it, for advice that runs as printed
// ("nm-client" where it was found on PATH, else its path).
int RunNmClient(const std::vector<std::string>& arguments,
                const std::string& invokedAs = "nm-client");
