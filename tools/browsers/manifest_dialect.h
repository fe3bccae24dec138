#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "host_manifest.h"

// A manifest's bytes as a browser's own reader takes them, written again as the strict JSON
// (RFC 8259) that means the same, for ParseJSON to read. Chromium reads it with base::JSONReader
// and the options its manifest loader passes: comments, raw line breaks in strings and \xHH
// escapes allowed, strings strictly UTF-8, numbers finite doubles, nesting bounded. Firefox
// decodes the file as strict UTF-8 and gives it to JSON.parse, which allows none of these.

// The deepest nesting of objects and arrays Chromium's reader takes, the root's included.
constexpr std::size_t KChromiumJSONDepth = 199;

struct TDialectText {
  std::string Json;     // the same document in strict JSON, when there is no Problem
  std::string Problem;  // why the browser's reader refuses the bytes; empty: ParseJSON of Json says
};

// What a browser of family reads in bytes. Strict UTF-8 allows no overlong form, no encoded
// surrogate and nothing past U+10FFFF.
TDialectText AsBrowserReads(std::string_view bytes, TBrowserFamily family);
