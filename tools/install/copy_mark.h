#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The mark install-host leaves beside each copy of a host it makes (--copy-host): which hosts'
// manifests start the copy, and a digest of the bytes it wrote. A file of the copy's name
// without a mark, or whose bytes are no longer those, is not install-host's to replace or remove
// (a package may have put its own there since).
struct TCopyMark {
  std::vector<std::string> Names;  // the host names whose manifests start the copy
  std::string Digest;              // of the copy's bytes; empty in a mark that has none
};

// Where the mark of the copy at path lies: ".NAME.install-host" beside it.
std::string CopyMarkPath(const std::string& copy);

// The digest of bytes: FNV-1a, 64 bits, in hex. (Not against an attacker, who could write the
// mark too: against a package or a person who replaced the copy.)
std::string Digest(std::string_view bytes);

std::string CopyMarkText(const TCopyMark& mark);
// The mark in text; none if text is not one.
std::optional<TCopyMark> ParseCopyMark(std::string_view text);
