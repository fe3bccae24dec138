#pragma once

#include "browser_table.h"
#include "host_manifest.h"

// The system nm-client runs on, as the browsers' rules know it: one file per OS
// (this_system_linux.cpp, this_system_mac.cpp, this_system_win32.cpp).

// The OS whose browsers' rules apply (host_manifest.h).
TSystem ThisSystem();

// Whose browsers' folders apply unless --os says otherwise (Linux, macOS).
TBrowserOs ThisBrowserOs();
