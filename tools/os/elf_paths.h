#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// What the dynamic loader takes from an ELF file's headers before any of its code runs: the
// program interpreter, the libraries it needs and the folders it looks in for them first. From
// the file's bytes, read at offsets by the caller: no I/O here.

struct TElfPaths {
  bool Elf = false;                  // the file is ELF (of either class and byte order)
  std::string Interpreter;           // PT_INTERP, as written; empty if none (a static program)
  std::vector<std::string> Needed;   // DT_NEEDED, as written
  std::vector<std::string> Folders;  // DT_RPATH and DT_RUNPATH, split at ':', as written
  // false where there was more than is read (entries of the dynamic table, folders of a run
  // path): what the loader reads past that is unknown.
  bool Complete = true;
};

// size bytes at offset of the file, fewer where it ends.
using TReadAt = std::function<std::string(std::uint64_t offset, std::size_t size)>;

// The paths of the ELF file read through readAt; Elf false for a file that is not one. A file
// whose headers do not hold together gives what could be read of them.
TElfPaths ReadElfPaths(const TReadAt& readAt);
