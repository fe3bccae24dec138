#pragma once

#include <string>
#include <string_view>

// What the browsers accept as a host's name, an extension's ID and a host's path, each judged
// as a whole string: a value that passes a test line by line may still carry a newline, and
// with it a second line of JSON or a path of its own.

// Chromium's rule for host names: lower-case letters, digits, _ and ., no leading, trailing or
// doubled dot.
bool IsValidHostName(std::string_view name);

// A Chromium extension ID: exactly 32 letters a to p.
bool IsChromiumExtensionId(std::string_view id);

// (Firefox's add-on IDs: IsFirefoxExtensionId, extension_ids.h.)

// Why path cannot go into a manifest as the host's path, or empty: it must be absolute, valid
// UTF-8 and free of control characters.
std::string WhyNotAHostPath(std::string_view path);
