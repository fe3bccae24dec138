#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <set>

#include "loader.h"
#include "path_text.h"
#include "safe_file.h"

namespace {

// Bounds on what is followed; past them, what the program loads is not judged but refused.
constexpr std::size_t KObjectsAtMost = 64;
constexpr std::size_t KBelowAtMost = 2000;

std::string FromFolder(const std::string& path, const std::string& folder) {
  return path.empty() || path[0] == '/' ? path : folder + "/" + path;
}

// The folder itself where it exists, else the nearest folder above it that does.
std::string NearestThere(std::string path) {
  struct stat st;
  while (!path.empty() && path != "/" && lstat(path.c_str(), &st) != 0) {
    path.resize(path.rfind('/') == 0 ? 1 : path.rfind('/'));
  }
  return path.empty() ? "/" : path;
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The system's own folders, root's by every distribution's rule: what lies below them is not
// listed (the folder itself is still judged).
bool SystemFolder(const std::string& written) {
  // As the kernel reaches it: /usr/../home is no system folder.
  std::error_code error;
  const std::string path = std::filesystem::weakly_canonical(written, error).string();
  if (error) return false;
  for (const char* top : {"/usr", "/lib", "/lib32", "/lib64", "/libx32"}) {
    const std::size_t size = std::strlen(top);
    if (path.compare(0, size, top) == 0 && (path.size() == size || path[size] == '/')) return true;
  }
  return false;
}

void SplitInto(const char* list, const char* separators, std::vector<std::string>& into) {
  std::string part;
  for (const char* p = list;; ++p) {
    if (*p != '\0' && std::strchr(separators, *p) == nullptr) {
      part += *p;
      continue;
    }
    into.push_back(part);
    part.clear();
    if (*p == '\0') return;
  }
}

// A run path's folder as the loader reads it for object: $ORIGIN (or ${ORIGIN}) is the real
// folder of the object, and from another token on ($LIB, $PLATFORM, which name folders below)
// the folder before it stands, everything below it being judged too; relative ones are from the
// working folder.
std::string LoaderFolder(std::string entry, const std::string& object, const std::string& folder) {
  for (const char* origin : {"${ORIGIN}", "$ORIGIN"}) {
    for (std::size_t at; (at = entry.find(origin)) != std::string::npos;) {
      char real[PATH_MAX];
      const std::string resolved = realpath(object.c_str(), real) ? real : object;
      entry.replace(at, std::strlen(origin), ParentFolder(resolved, TSystem::Posix));
    }
  }
  if (const std::size_t token = entry.find('$'); token != std::string::npos) {
    entry.resize(token);
    entry.resize(entry.rfind('/') == std::string::npos ? 0 : entry.rfind('/'));
  }
  // An empty entry is the working folder.
  return entry.empty() || entry[0] != '/' ? folder + (entry.empty() ? "" : "/" + entry) : entry;
}

// Follows the loader from the program through every library it finds outside the system's own
// folders.
class TLoaderWalk {
 public:
  TLoaderWalk(const std::string& folder, bool environment)
      : FFolder(folder), FEnvironment(environment) {}
  TLoaded Run(const std::string& program);

 private:
  void Object(const std::string& file, const TElfPaths& paths);
  void Needed(const std::string& name, const std::vector<std::string>& folders);
  void Folder(const std::string& at);
  void Add(const std::string& path) {
    if (!Exists(path)) {
      if (const std::string at = NearestThere(path); FMakeable.insert(at).second) {
        FOut.MakeableIn.push_back(at);
      }
      return;
    }
    if (FJudged.insert(path).second) FOut.Paths.push_back(path);
  }
  void Queue(const std::string& file) {
    if (FQueued.insert(file).second) FObjects.push_back(file);
  }

  std::string FFolder;
  bool FEnvironment;
  std::vector<std::string> FInherited;  // the program's run paths, which its libraries use too
  std::vector<std::string> FLibraryPath;
  std::set<std::string> FJudged, FMakeable, FQueued, FListed;
  std::deque<std::string> FObjects;
  std::size_t FBelow = 0;
  TLoaded FOut;
};

TLoaded TLoaderWalk::Run(const std::string& program) {
  const TElfPaths paths = ReadElfFile(program);
  if (!paths.Elf) return FOut;
  if (!paths.Complete) {
    FOut.Unjudged = program + " has more in its headers than nm-client reads";
    return FOut;
  }
  // A program without an interpreter is static: no loader, no libraries.
  if (paths.Interpreter.empty()) return FOut;
  const char* libraryPath = FEnvironment ? std::getenv("LD_LIBRARY_PATH") : nullptr;
  std::vector<std::string> entries;
  if (libraryPath && *libraryPath) SplitInto(libraryPath, ":;", entries);
  for (const std::string& entry : entries)
    FLibraryPath.push_back(LoaderFolder(entry, program, FFolder));
  const char* preload = FEnvironment ? std::getenv("LD_PRELOAD") : nullptr;
  std::vector<std::string> preloaded;
  if (preload && *preload) SplitInto(preload, ": ", preloaded);
  for (const std::string& library : preloaded) {
    // A bare name is looked for in the system's folders.
    if (library.find('/') == std::string::npos) continue;
    const std::string at = FromFolder(library, FFolder);
    Add(at);
    if (Exists(at)) Queue(at);
  }
  Object(program, paths);
  for (std::size_t done = 0; !FObjects.empty() && FOut.Unjudged.empty(); ++done) {
    if (done == KObjectsAtMost) {
      FOut.Unjudged =
          "it loads more libraries than nm-client follows (" + std::to_string(KObjectsAtMost) + ")";
      break;
    }
    const std::string file = FObjects.front();
    FObjects.pop_front();
    Object(file, ReadElfFile(file));
  }
  return FOut;
}

void TLoaderWalk::Object(const std::string& file, const TElfPaths& paths) {
  if (!paths.Complete) {
    FOut.Unjudged = file + " has more in its headers than nm-client reads";
    return;
  }
  // Every run path seen so far: a library without one of its own is searched for along the
  // RPATHs of all that loaded it, and a search in more folders than the loader's misses nothing.
  for (const std::string& entry : paths.Folders) {
    const std::string at = LoaderFolder(entry, file, FFolder);
    if (std::find(FInherited.begin(), FInherited.end(), at) == FInherited.end()) {
      FInherited.push_back(at);
    }
  }
  std::vector<std::string> folders = FInherited;
  folders.insert(folders.end(), FLibraryPath.begin(), FLibraryPath.end());
  for (const std::string& at : folders) Folder(at);
  for (const std::string& name : paths.Needed) Needed(name, folders);
}

void TLoaderWalk::Needed(const std::string& name, const std::vector<std::string>& folders) {
  if (name.find('/') != std::string::npos) {
    // Named by a path: opened as it stands, a relative one from the working folder.
    const std::string at = FromFolder(name, FFolder);
    Add(at);
    if (Exists(at)) Queue(at);
    return;
  }
  for (const std::string& folder : folders) {
    const std::string at = folder + "/" + name;
    if (!Exists(at)) continue;
    Add(at);
    if (!SystemFolder(folder)) Queue(at);
  }
}

void TLoaderWalk::Folder(const std::string& at) {
  Add(at);
  if (SystemFolder(at) || !FListed.insert(at).second) return;
  std::error_code error;
  // Through links to folders too, as the loader looks through them (glibc-hwcaps/ may be one).
  for (auto entry = std::filesystem::recursive_directory_iterator(
           at, std::filesystem::directory_options::follow_directory_symlink, error);
       !error && entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
    if (++FBelow > KBelowAtMost) {
      FOut.Unjudged = "there are more than " + std::to_string(KBelowAtMost) +
                      " files below the folders it loads from, more than nm-client judges";
      return;
    }
    const std::string path = entry->path().string();
    Add(path);
    // Whatever library is here may be loaded, and loads what it needs in turn.
    std::error_code regular;
    if (entry->is_regular_file(regular)) Queue(path);
  }
}

}  // namespace

TElfPaths ReadElfFile(const std::string& path) {
  // Without waiting (a FIFO in another user's folder would hold nm-client), and a regular file
  // alone: the kernel runs and the loader maps no other.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return {};
  }
  TElfPaths paths = ReadElfPaths([fd](std::uint64_t offset, std::size_t size) {
    std::string bytes(size, '\0');
    const ssize_t got = pread(fd, bytes.data(), size, off_t(offset));
    bytes.resize(got > 0 ? std::size_t(got) : 0);
    return bytes;
  });
  close(fd);
  return paths;
}

TLoaded LibrariesLoaded(const std::string& program, const std::string& folder, bool environment) {
  return TLoaderWalk(folder, environment).Run(program);
}

std::string WhyOthersCanChangeWhatItLoads(const std::string& program, const std::string& folder,
                                          bool environment, bool lasting) {
  const TLoaded loaded = LibrariesLoaded(program, folder, environment);
  if (!loaded.Unjudged.empty())
    return "what " + program + " loads cannot be judged: " + loaded.Unjudged;
  for (const std::string& library : loaded.Paths) {
    if (std::string why = WhyOthersCanChange(library, lasting); !why.empty()) return why;
  }
  for (const std::string& at : loaded.MakeableIn) {
    if (std::string why = WhyOthersCanMakeIn(at); !why.empty()) return why;
  }
  return {};
}
