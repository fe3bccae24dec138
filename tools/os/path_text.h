#pragma once

#include <string>
#include <string_view>

// Paths as text, written as one system or the other writes them: nm-client reads another
// system's manifests and folders (--os, --root), not only its own.

// Where the browser runs: on Windows a manifest is found through the registry rather than by its
// file name, and its "path" may be relative to its folder.
enum class TSystem { Posix, Windows };

// Paths as system writes them (Windows: \ or /, a drive letter or \\server\share).
bool IsAbsolutePath(std::string_view path, TSystem system);
std::string ParentFolder(const std::string& path, TSystem system);  // "." for none
std::string FileName(const std::string& path, TSystem system);
