#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "files.h"
#include "path_text.h"
#include "safe_file.h"

namespace {

bool InGroup(gid_t group) {
  if (group == getegid()) return true;
  gid_t groups[NGROUPS_MAX];
  const int count = getgroups(NGROUPS_MAX, groups);
  for (int i = 0; i < count; ++i) {
    if (groups[i] == group) return true;
  }
  return false;
}

// Whether the bits of st grant this process's user (or, for everyone, any other user) the
// permission in mask (S_IXUSR-style, of the owner's triple).
bool Granted(const struct stat& st, mode_t ownerMask, bool forEveryone) {
  // (mode_t is 16 bits on macOS: the shifts are ints.)
  const auto group = static_cast<mode_t>(ownerMask >> 3);
  const auto other = static_cast<mode_t>(ownerMask >> 6);
  if (forEveryone) return (st.st_mode & other) != 0;
  if (st.st_uid == geteuid()) return (st.st_mode & ownerMask) != 0;
  if (InGroup(st.st_gid)) return (st.st_mode & group) != 0;
  return (st.st_mode & other) != 0;
}

}  // namespace

std::intptr_t OpenForAppending(const std::string& path, std::string& error) {
  // Opened without waiting: a FIFO in its place would hold the open until someone read it.
  const int fd =
      open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return -1;
  }
  struct stat st {};
  // Only a file of this user's own: another's, made for anyone to write, would get the session.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    error = path + (S_ISREG(st.st_mode) ? " is another user's file" : " is not a regular file");
    close(fd);
    return -1;
  }
  fcntl(fd, F_SETFL, O_WRONLY | O_APPEND);
  return fd;
}

std::string AbsolutePath(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char folder[PATH_MAX];
  if (getcwd(folder, sizeof folder) == nullptr) return path;
  return std::string(folder) + "/" + path;
}

std::string ResolvedPath(const std::string& path, std::string& error) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) {
    error = std::strerror(errno);
    return {};
  }
  return resolved;
}

bool PathExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::string WhyNotRunnable(const std::string& path, bool forEveryone) {
  const std::string who = forEveryone ? "other users" : "you";
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return path + " does not exist";
  if (!S_ISREG(st.st_mode)) return path + " is not a file";
  if (!Granted(st, S_IXUSR, forEveryone)) {
    return path + " is not executable by " + who + " (chmod " + (forEveryone ? "a+x" : "+x") +
           " it)";
  }
  for (std::string folder = ParentFolder(path, TSystem::Posix);;
       folder = ParentFolder(folder, TSystem::Posix)) {
    if (stat(folder.c_str(), &st) != 0 || !Granted(st, S_IXUSR, forEveryone)) {
      return "the folder " + folder + " above the host cannot be entered by " + who + " (chmod " +
             (forEveryone ? "a+x" : "u+x") + " " + folder + ")";
    }
    if (folder == "/" || folder == ".") break;
  }
  return {};
}

namespace {

// The folders above path, as written, that other users cannot enter: empty if none.
std::string WhyFoldersNotEnterable(const std::string& path) {
  struct stat st;
  for (std::string folder = ParentFolder(path, TSystem::Posix);;
       folder = ParentFolder(folder, TSystem::Posix)) {
    if (stat(folder.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) {
      return "the folder " + folder + " cannot be entered by other users, whose browsers read " +
             "the manifest there (chmod a+x " + folder + ")";
    }
    if (folder == "/" || folder == ".") break;
  }
  return {};
}

}  // namespace

std::string WhyNotReadableByAll(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return path + " does not exist";
  if ((st.st_mode & S_IROTH) == 0) {
    return path + " cannot be read by other users, whose browsers read it (chmod a+r " + path + ")";
  }
  if (std::string why = WhyFoldersNotEnterable(path); !why.empty()) return why;
  // And where its links lead: a folder that is a link into one others cannot enter.
  char real[PATH_MAX];
  if (realpath(path.c_str(), real) == nullptr) return path + " cannot be resolved";
  return WhyFoldersNotEnterable(real);
}

// The rule that installing for every user applies.
std::string WhyNotSafeForEveryone(const std::string& path) {
  return WhyNotRootsAlone(path);
}
