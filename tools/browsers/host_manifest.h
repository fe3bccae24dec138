#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "path_text.h"

// A native messaging host manifest as browsers read it, and what each browser family requires
// of one.

enum class TBrowserFamily { Chromium, Firefox };

// What the browser tells the extension that asked for the host.
enum class TBrowserMessage : std::uint8_t {
  None,                // nothing: the browser goes on
  HostNotFound,        // Chromium: "Specified native messaging host not found."
  Forbidden,           // Chromium: "Access to the specified native messaging host is forbidden."
  FailedToStart,       // Chromium: "Failed to start native messaging host." (no process made)
  InvalidName,         // Chromium: "Invalid native messaging host name specified."
  HostExited,          // Chromium: "Native host has exited."
  CommunicationError,  // Chromium: "Error when communicating with the native messaging host."
  InvalidJSON,         // Chromium, in the extension's console: a frame that is not JSON
  DisabledByPolicy,    // Chromium: the administrator's NativeMessagingBlocklist
  NoSuchApplication,   // Firefox: "No such native application <name>"
  UnexpectedError,     // Firefox: "An unexpected error occurred" (the host could not be run)
};

// Whether name follows the family's rule for a host's name: words of [a-z0-9_] (any case for
// Firefox) joined by single dots.
bool IsValidHostName(std::string_view name, TBrowserFamily family);

// Whether any string of json (a document in strict JSON), names of members or not, has half of a
// surrogate pair alone: Chromium's reader refuses the whole file for it, wherever it is.
bool HasLoneSurrogate(std::string_view json);

// The browser's words for message (Firefox's "No such native application" without the name).
std::string_view BrowserMessageText(TBrowserMessage message);

// What keeps the browser from using a manifest: in plain words, ending with what the browser
// says; and which message that is. An empty Text: no problem.
struct TManifestProblem {
  std::string Text;
  TBrowserMessage Message = TBrowserMessage::None;
};

struct THostManifest {
  std::string Name;
  std::string Description;
  std::string Path;
  std::string Type;
  bool HasDescription = false;
  std::vector<std::string> AllowedOrigins;
  std::vector<std::string> AllowedExtensions;
  bool HasAllowedOrigins = false;
  bool HasAllowedExtensions = false;
  // The extensions the browser lets start the host: Chromium's IDs taken from the origins, or
  // Firefox's IDs, in the manifest's order.
  std::vector<std::string> AllowedIds;
  // What the browser reads in a way the author may not expect, without refusing it: a key given
  // twice (the browser uses the last), an origin that names no extension.
  std::vector<std::string> Warnings;
};

// Reads text into manifest as a browser of family does: its own reader's JSON (see
// manifest_dialect.h), the last of duplicate keys, the types of the values. Warnings go into
// manifest.
TManifestProblem ReadHostManifest(std::string_view text, TBrowserFamily family,
                                  THostManifest& manifest);

// What keeps a browser of family on system from using the manifest read from file, found for
// host name (on Linux and macOS the file's name says it; on Windows the registry key's name
// does, and an empty name is not checked), or no problem. Only the fields: not whether the host
// can be run, nor whether a given extension is allowed.
TManifestProblem ManifestProblem(const THostManifest& manifest, const std::string& file,
                                 std::string_view name, TBrowserFamily family, TSystem system);

// The program that the manifest read from file starts in a browser of family: its "path", which
// on Windows may be relative to the manifest's folder (and Firefox turns each / in it into \).
std::string HostProgram(const THostManifest& manifest, const std::string& file,
                        TBrowserFamily family, TSystem system);

// The arguments a browser of family on system starts the host with, after its own path: the
// calling extension's origin for Chromium (on Windows then --parent-window=0: no window here), the
// manifest's path and the extension's ID for Firefox; the extension is the first allowed.
std::vector<std::string> BrowserArguments(const THostManifest& manifest,
                                          const std::string& manifestPath, TBrowserFamily family,
                                          TSystem system);
