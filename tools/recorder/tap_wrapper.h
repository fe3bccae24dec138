#pragma once

#include <cstdint>
#include <string>

#include "host_manifest.h"

// What the tap and the recorder need that differs by OS: the wrapper that a tapped manifest
// starts (tap.h; its name in tap_files.h), which starts the recorder with the host
// (tap_wrapper_posix.cpp: a shell script; tap_wrapper_win32.cpp: a batch file, which Chromium and
// Firefox start through cmd.exe), and the host's process ID, which names its session in the log.

// The recorder's program, nm-client itself: its absolute path, or empty if it cannot be told.
std::string RecorderProgram();

// The wrapper's text: it runs recorder --record --log log -- host with the browser's arguments;
// empty, with why in error, if a path cannot be written in it.
std::string WrapperText(const std::string& recorder, const std::string& log,
                        const std::string& host, std::string& error);

// The path by which the manifest at manifest names the wrapper that is there now, for the
// browser of family to start it whole: the wrapper's own (Windows: or its short form, where the
// browser's start through cmd.exe would take the long one apart); empty, with why and what to do
// in error, where no path survives that start.
std::string WrapperPathFor(const std::string& wrapper, const std::string& manifest,
                           TBrowserFamily family, std::string& error);
