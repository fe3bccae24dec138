#pragma once

#include <string>
#include <string_view>
#include <vector>

// A native messaging host manifest as browsers read it, and what each browser family requires
// of one.

enum class TBrowserFamily { Chromium, Firefox };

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

// What keeps a browser of family from using the manifest read from the file named fileName
// (without its folder), or empty. Only the fields: not whether the host can be run.
std::string ManifestProblem(const THostManifest& manifest, std::string_view fileName,
                            TBrowserFamily family);

// The arguments a browser of family starts the host with, after its own path: the calling
// extension's origin for Chromium, the manifest's path and the extension's ID for Firefox.
std::vector<std::string> BrowserArguments(const THostManifest& manifest,
                                          const std::string& manifestPath, TBrowserFamily family);
