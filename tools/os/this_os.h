#pragma once

#include <string>

// The OS nm-client runs on, and where it is: one file per OS (this_os_linux.cpp,
// this_os_mac.cpp).

// The absolute path of this program's executable, links resolved; empty if it cannot be told.
std::string OwnExecutable();

// In a child between fork and exec: has it ended when the thread that started it ends, however
// that ends (Linux); nothing where the OS has no such request (macOS).
void EndWithParent();

// Sleeps until the child pid has ended or milliseconds have passed, whichever comes first
// (Linux, through a process descriptor); for the whole time where the OS cannot tell (macOS).
void AwaitChildEnd(int pid, int milliseconds);
