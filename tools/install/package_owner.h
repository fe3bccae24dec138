#pragma once

#include <string>

// The system package that owns the file at path, as its package manager records it (dpkg on
// Debian and its kin, rpm on Fedora and its kin), or empty where none does or none can be asked.
std::string PackageOwning(const std::string& path);
