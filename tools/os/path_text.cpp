#include "path_text.h"

bool IsAbsolutePath(std::string_view path, TSystem system) {
  if (system != TSystem::Windows) return !path.empty() && path[0] == '/';
  const auto separator = [&](std::size_t i) {
    return i < path.size() && (path[i] == '\\' || path[i] == '/');
  };
  const bool drive =
      path.size() >= 2 && path[1] == ':' && ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z');
  return (drive && separator(2)) || (separator(0) && separator(1));
}

namespace {

std::size_t LastSeparator(const std::string& path, TSystem system) {
  return path.find_last_of(system == TSystem::Windows ? "\\/" : "/");
}

}  // namespace

std::string ParentFolder(const std::string& path, TSystem system) {
  const std::size_t separator = LastSeparator(path, system);
  if (separator == std::string::npos) return ".";
  // The root keeps its separator: / or C:\.
  const std::size_t root =
      system == TSystem::Windows && IsAbsolutePath(path, system) && path[1] == ':' ? 2 : 0;
  return separator == root ? path.substr(0, root + 1) : path.substr(0, separator);
}

std::string FileName(const std::string& path, TSystem system) {
  const std::size_t separator = LastSeparator(path, system);
  return separator == std::string::npos ? path : path.substr(separator + 1);
}
