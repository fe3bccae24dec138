#pragma once

#include <string>
#include <string_view>
#include <vector>

// A native messaging host manifest as browsers read it, and what each browser family requires
// of one.

enum class TBrowserFamily { Chromium, Firefox };

// Where the browser runs: on Windows a manifest is found through the registry rather than by its
// file name, and its "path" may be relative to its folder.
enum class TSystem { Posix, Windows };

struct THostManifest {
  std::string Name;
  std::string Path;
  std::string Type;
  std::vector<std::string> AllowedOrigins;
  std::vector<std::string> AllowedExtensions;
  bool HasAllowedOrigins = false;
  bool HasAllowedExtensions = false;
};

// Reads text into manifest; the problem in plain words, or empty.
std::string ReadHostManifest(std::string_view text, THostManifest& manifest);

// What keeps a browser of family on system from using the manifest read from file, found for
// host name (on Linux and macOS the file's name says it; on Windows the registry key's name
// does, and an empty name is not checked), or empty. Only the fields: not whether the host can
// be run.
std::string ManifestProblem(const THostManifest& manifest, const std::string& file,
                            std::string_view name, TBrowserFamily family, TSystem system);

// The program that the manifest read from file starts: its "path", which on Windows may be
// relative to the manifest's folder.
std::string HostProgram(const THostManifest& manifest, const std::string& file, TSystem system);

// The arguments a browser of family on system starts the host with, after its own path: the
// calling extension's origin for Chromium (on Windows then --parent-window=0: no window here), the
// manifest's path and the extension's ID for Firefox.
std::vector<std::string> BrowserArguments(const THostManifest& manifest,
                                          const std::string& manifestPath, TBrowserFamily family,
                                          TSystem system);

// Paths as system writes them (Windows: \ or /, a drive letter or \\server\share).
bool IsAbsolutePath(std::string_view path, TSystem system);
std::string ParentFolder(const std::string& path, TSystem system);  // "." for none
std::string FileName(const std::string& path, TSystem system);
