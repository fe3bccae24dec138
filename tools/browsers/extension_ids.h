#pragma once

#include <string>
#include <string_view>

// Extension IDs as the browsers write them in a host manifest: Chromium's in the origins of
// "allowed_origins", read as URL patterns, and Firefox's in "allowed_extensions".

enum class TOriginKind {
  Extension,    // chrome-extension://<32 letters a-p>/, any path after the slash
  NoExtension,  // a pattern Chromium reads, whose host no extension ID can be
  TooBroad,     // a wildcard host or <all_urls>, which Chromium refuses in a host manifest
  Invalid,      // not a chrome-extension:// pattern at all
};

struct TChromiumOrigin {
  TOriginKind Kind = TOriginKind::Invalid;
  std::string Id;  // for Extension: the ID, in lower case as Chromium compares it
};

// How Chromium reads one entry of "allowed_origins".
TChromiumOrigin ReadChromiumOrigin(std::string_view origin);

// Whether id has a form of Firefox's extension IDs: {GUID}, or name@domain of letters, digits,
// '-', '.' and '_' (the name may be empty), any case.
bool IsFirefoxExtensionId(std::string_view id);
