#pragma once

#include <string>

// Tapping an installed host: the manifest that a browser uses for it is pointed at a recorder
// (recorder.h) that starts the host and logs its sessions, the original kept beside it as
// <manifest>.untapped and put back byte for byte on untapping. The wrapper that the manifest
// names in its place is the OS's (tap_wrapper.h); on Windows the registry value is not changed.

struct TTapOptions {
  std::string Name;
  std::string Browser;  // as --browser names it
  std::string Scope;    // "user", "system", or empty: the one the browser uses
  std::string UserDataDir;
  std::string LogFile;  // empty: beside the manifest (user scope)
};

// Taps the manifest that browser uses for host Name; 0, or 2 with why on standard error (among
// others when it is tapped already), having changed nothing.
int TapHost(const TTapOptions& options);

// Puts the tapped manifest back as it was and removes the recorder's wrapper; 0, or 2 with why
// (among others when it is not tapped).
int UntapHost(const TTapOptions& options);
