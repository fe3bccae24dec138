#pragma once

#include <string>

// The files that a tap puts beside a manifest (tap.h), named here so that what is below the tap
// (--check, --install) can tell a tapped manifest.

// The manifest's file name without ".json", which names the files beside it.
std::string Stem(const std::string& file);

// name in folder, with this OS's separator.
std::string InFolder(const std::string& folder, const std::string& name);

// The original manifest, kept beside it while it is tapped: <manifest>.untapped.
std::string KeptName(const std::string& file);

// The wrapper that the tapped manifest names: <stem>.recorder.sh (Windows: .recorder.bat).
std::string WrapperName(const std::string& file);

// For --check's line: what says that the manifest in file is tapped, or empty if it is not.
std::string TapNote(const std::string& file);
