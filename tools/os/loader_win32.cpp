#include "loader.h"

// Windows programs have no ELF loader: what a host loads is judged by access control lists.
TElfPaths ReadElfFile(const std::string&) {
  return {};
}

TLoaded LibrariesLoaded(const std::string&, const std::string&, bool) {
  return {};
}

std::string WhyOthersCanChangeWhatItLoads(const std::string&, const std::string&, bool, bool) {
  return {};
}
