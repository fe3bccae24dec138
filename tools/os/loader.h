#pragma once

#include <string>
#include <vector>

#include "elf_paths.h"

// What the dynamic loader runs and loads for a program, found as the loader finds it, for the
// files that must be judged before root starts the program. (POSIX; Windows: none.)

// The paths the loader takes from the ELF file at path; Elf false if it is not one.
TElfPaths ReadElfFile(const std::string& path);

struct TLoaded {
  // Each file and folder the loader may load from or search, other than the system's own: to be
  // judged one by one.
  std::vector<std::string> Paths;
  // For each that is not there, the nearest folder above it that is: whoever can make files
  // there can make what the loader looks for.
  std::vector<std::string> MakeableIn;
  // Why what it loads cannot be told (headers larger than are read, more libraries or files
  // than are followed); empty if it can.
  std::string Unjudged;
};

// What the loader loads into program started in folder: each folder of its run paths (and,
// environment: started from this process, LD_LIBRARY_PATH's), everything below each (the
// loader looks in subfolders such as glibc-hwcaps/ and $LIB's first), each library it needs
// found there or named by a path, and so on for each of those libraries, and (environment)
// LD_PRELOAD's. A file that is not ELF, or a static program: none.
TLoaded LibrariesLoaded(const std::string& program, const std::string& folder, bool environment);

// Why a user other than root could change what the loader loads into program started in folder
// (as LibrariesLoaded finds it: each path judged as WhyOthersCanChange does, lasting as there,
// each folder where something is not there yet by whether others can make files in it), or
// what it loads cannot be judged; empty if neither.
std::string WhyOthersCanChangeWhatItLoads(const std::string& program, const std::string& folder,
                                          bool environment, bool lasting);
