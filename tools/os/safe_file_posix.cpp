#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <utility>

#include "files.h"
#include "loader.h"
#include "safe_file.h"

namespace {

std::string Failed(const std::string& what, const std::string& path) {
  return "cannot " + what + " " + path + ": " + std::strerror(errno);
}

std::string Joined(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// As root, a folder is written into only if root owns it: another user could swap its
// entries for links between root's steps.
std::string WhyNotWritableAt(int fd, const std::string& path) {
  struct stat st;
  if (fstat(fd, &st) != 0) return Failed("examine", path);
  if (!RunningAsRoot() || st.st_uid == 0) return {};
  return path + " belongs to user " + std::to_string(st.st_uid) +
         ": as root, nothing is written into another user's folder (that user could swap its "
         "files under root); run this as that user, or use the system scope";
}

// A link that neither root nor this user can have been tricked into: owned by one of them, in
// a folder of one of them that no one else may change (or a sticky one, where only the owner
// may replace the link).
bool TrustedLink(int folder, const std::string& name) {
  struct stat link, holder;
  if (fstatat(folder, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0 || fstat(folder, &holder))
    return false;
  const auto ours = [](uid_t uid) { return uid == 0 || uid == geteuid(); };
  const bool othersMayWrite = (holder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  return S_ISLNK(link.st_mode) && ours(link.st_uid) && ours(holder.st_uid) &&
         (!othersMayWrite || (holder.st_mode & S_ISVTX) != 0);
}

// The folder name inside folder, made (0755) if missing and create is set; -1 with error.
int OpenStep(int folder, const std::string& name, const std::string& path, bool create,
             std::string& error) {
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  int fd = openat(folder, name.c_str(), flags | O_NOFOLLOW);
  if (fd < 0 && errno == ENOENT && create) {
    if (error = WhyNotWritableAt(folder, path.substr(0, path.rfind('/'))); !error.empty())
      return -1;
    if (mkdirat(folder, name.c_str(), 0700) != 0 && errno != EEXIST) {
      error = Failed("create", path);
      return -1;
    }
    fd = openat(folder, name.c_str(), flags | O_NOFOLLOW);
    if (fd >= 0 && fchmod(fd, 0755) != 0) {
      error = Failed("set the mode of", path);
      close(fd);
      return -1;
    }
  } else if (fd < 0 && (errno == ELOOP || errno == ENOTDIR) && TrustedLink(folder, name)) {
    fd = openat(folder, name.c_str(), flags);
  }
  if (fd < 0 && error.empty()) {
    error = Failed("open the folder", path);
    struct stat st;
    if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
      error = path + " is a link that someone else could have made: not followed";
  }
  return fd;
}

std::string RandomName(const std::string& name) {
  std::random_device random;
  std::ostringstream out;
  // Short enough beside a name of up to 255 bytes: the name's start is kept only to be read.
  out << "." << name.substr(0, 64) << ".tmp-" << std::hex << random() << random();
  return out.str();
}

bool WriteAllTo(int fd, const std::string& contents) {
  std::size_t done = 0;
  while (done < contents.size()) {
    const ssize_t n = write(fd, contents.data() + done, contents.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += std::size_t(n);
  }
  return true;
}

std::optional<std::string> ReadAll(int fd, const std::string& path, std::size_t most,
                                   std::string& error) {
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = Failed("read", path);
      return std::nullopt;
    }
    if (n == 0) return text;
    text.append(buffer, std::size_t(n));
    if (text.size() > most) {
      error = path + " is larger than " + std::to_string(most >> 20) + " MiB";
      return std::nullopt;
    }
  }
}

// The whole of the open file fd (closed here) if it is a regular file of at most most bytes,
// else empty with why.
std::optional<std::string> ReadOpened(int fd, const std::string& path, std::string& error,
                                      std::size_t most = KMaxFileRead) {
  struct stat st;
  std::optional<std::string> text;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = path + " is not a file";
  } else {
    text = ReadAll(fd, path, most, error);
  }
  close(fd);
  return text;
}

}  // namespace

bool RunningAsRoot() {
  return geteuid() == 0;
}

std::unique_ptr<TSafeFolder> TSafeFolder::Open(const std::string& path, bool create,
                                               std::string& error) {
  if (path.empty() || path[0] != '/') {
    error = path + " is not an absolute path";
    return nullptr;
  }
  int fd = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::string walked;
  std::istringstream parts(path);
  for (std::string part; fd >= 0 && std::getline(parts, part, '/');) {
    if (part.empty() || part == ".") continue;
    walked += "/" + part;
    const int next = OpenStep(fd, part, walked, create, error);
    close(fd);
    fd = next;
  }
  if (fd < 0) {
    if (error.empty()) error = Failed("open", "/");
    return nullptr;
  }
  return std::unique_ptr<TSafeFolder>(new TSafeFolder(fd, walked.empty() ? "/" : walked));
}

std::string TSafeFolder::WhyNotWritable(const std::string& path) {
  // The deepest folder that exists is opened as Open would, and judged as the one written into.
  std::string existing = path;
  for (struct stat st; lstat(existing.c_str(), &st) != 0 && existing.size() > 1;) {
    const std::size_t slash = existing.rfind('/');
    existing = slash == 0 ? "/" : existing.substr(0, slash);
  }
  std::string error;
  const std::unique_ptr<TSafeFolder> folder = Open(existing, false, error);
  if (!folder) return error;
  return WhyNotWritableAt(folder->FFd, folder->FPath);
}

TSafeFolder::~TSafeFolder() {
  close(FFd);
}

bool TSafeFolder::WriteNewFile(const std::string& name, const std::string& contents, unsigned mode,
                               std::string& error) {
  const std::string path = Joined(FPath, name);
  if (error = WhyNotWritableAt(FFd, FPath); !error.empty()) return false;
  const int fd =
      openat(FFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = Failed("create", path);
    return false;
  }
  // On the descriptor, so that the mode is the file's own whatever the umask.
  const bool written = fchmod(fd, mode_t(mode)) == 0 && WriteAllTo(fd, contents) && fsync(fd) == 0;
  if (!written) error = Failed("write", path);
  if (close(fd) != 0 && written) error = Failed("write", path);
  if (!error.empty()) unlinkat(FFd, name.c_str(), 0);
  return error.empty();
}

bool TSafeFolder::WriteFile(const std::string& name, const std::string& contents, unsigned mode,
                            std::string& error) {
  const std::string path = Joined(FPath, name);
  struct stat st;
  if (fstatat(FFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) {
    error = path + (S_ISLNK(st.st_mode) ? " is a link" : " is not a file") +
            ": not replaced; remove it first";
    return false;
  }
  std::string temporary;
  for (int attempt = 0; attempt < 8; ++attempt) {
    temporary = RandomName(name);
    if (WriteNewFile(temporary, contents, mode, error)) break;
    if (errno != EEXIST) return false;
    temporary.clear();
  }
  if (temporary.empty()) return false;
  if (renameat(FFd, temporary.c_str(), FFd, name.c_str()) != 0) {
    error = Failed("write", path);
    unlinkat(FFd, temporary.c_str(), 0);
    return false;
  }
  fsync(FFd);
  error.clear();
  return true;
}

std::optional<std::string> TSafeFolder::ReadFile(const std::string& name,
                                                 std::string& error) const {
  const std::string path = Joined(FPath, name);
  const int fd = openat(FFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno != ENOENT) error = Failed("read", path);
    return std::nullopt;
  }
  return ReadOpened(fd, path, error);
}

std::optional<unsigned> TSafeFolder::ModeOf(const std::string& name) const {
  struct stat st {};
  if (fstatat(FFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
    return std::nullopt;
  }
  return unsigned(st.st_mode & 07777);
}

bool TSafeFolder::RemoveFile(const std::string& name, std::string& error) {
  if (error = WhyNotWritableAt(FFd, FPath); !error.empty()) return false;
  if (unlinkat(FFd, name.c_str(), 0) != 0) {
    error = Failed("remove", Joined(FPath, name));
    return false;
  }
  return true;
}

std::optional<std::string> ReadRegularFile(const std::string& path, std::string& error) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = Failed("read", path);
    return std::nullopt;
  }
  return ReadOpened(fd, path, error);
}

// Opened without waiting (a FIFO's open waits for a writer) and read only if it is a regular
// file, whose end comes: a FIFO or a device named as a manifest would hold a check for ever.
std::optional<std::string> ReadWholeFile(const std::string& path, std::string& error) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  return ReadOpened(fd, path, error);
}

bool ReadFileInPieces(const std::string& path, std::string& error,
                      const std::function<bool(std::string_view)>& piece) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = fd < 0 ? std::strerror(errno) : "not a file";
    if (fd >= 0) close(fd);
    return false;
  }
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) error = std::strerror(errno);
      close(fd);
      return n == 0;
    }
    if (!piece(std::string_view(buffer, std::size_t(n)))) {
      close(fd);
      return true;
    }
  }
}

namespace {

// Why a user other than root could change what at (lstat: a link itself is not followed) is, or
// empty; last: at is the file, not a folder above it.
std::string WhyOthersCanChangeEntry(const std::string& at, bool lasting) {
  struct stat st;
  if (lstat(at.c_str(), &st) != 0) return Failed("examine", at);
  if (S_ISLNK(st.st_mode)) return {};  // a link cannot be changed, only replaced in its folder
  if (st.st_uid != 0) return at + " is owned by user " + std::to_string(st.st_uid) + ", not root";
  const bool sticky = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0;
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (lasting || !sticky)) {
    return at + " can be written by users other than root" +
           (sticky ? " (sticky: once root's entry is gone, anyone may make it again)" : "");
  }
  return {};
}

// The same for path and each folder above it, as written, up to top (or /).
std::string WhyOthersCanChangeAlong(std::string at, bool lasting, const std::string& top) {
  for (;;) {
    if (std::string why = WhyOthersCanChangeEntry(at, lasting); !why.empty()) return why;
    if (at == "/" || at == top) return {};
    const std::size_t slash = at.rfind('/');
    at = slash == 0 ? "/" : at.substr(0, slash);
  }
}

}  // namespace

std::string WhyOthersCanChange(const std::string& path, bool lasting, const std::string& top) {
  if (path.empty() || path[0] != '/') return path + " is not an absolute path";
  // Judged as the kernel reads the path, not as it is spelt (//proc, /dev/../proc).
  const std::string plain = std::filesystem::path(path).lexically_normal().string();
  for (const char* own : {"/proc/", "/dev/fd/", "/dev/stdin", "/dev/stdout", "/dev/stderr"}) {
    if (plain.rfind(own, 0) == 0) {
      return path + " leads through " + own + ", which each process sees as its own";
    }
  }
  // Only what lies under top is bounded by it: a link out of the tree is judged to /.
  const std::string written = std::filesystem::path(top).lexically_normal().string();
  const bool under = !top.empty() && plain.rfind(written + "/", 0) == 0;
  if (std::string why = WhyOthersCanChangeAlong(plain, lasting, under ? written : ""); !why.empty())
    return why;
  char real[PATH_MAX];
  if (realpath(path.c_str(), real) == nullptr) return Failed("examine", path);
  char realTop[PATH_MAX];
  const bool realUnder = under && realpath(top.c_str(), realTop) != nullptr &&
                         std::string(real).rfind(std::string(realTop) + "/", 0) == 0;
  return WhyOthersCanChangeAlong(real, lasting, realUnder ? std::string(realTop) : "");
}

namespace {

// path as the kernel takes it from a #! line of a script in folder: a relative one from the
// folder the script runs in, which is its own as a browser starts a host.
std::string FromFolder(const std::string& path, const std::string& folder) {
  return path.empty() || path[0] == '/' ? path : folder + "/" + path;
}

// The programs a #! line of the script in folder names: the interpreter, what env is told to run,
// and every word of its argument that names a file (the interpreter may run it).
std::vector<std::string> Named(const std::string& line, const std::string& folder) {
  std::istringstream words(line);
  std::vector<std::string> named;
  std::string word;
  if (!(words >> word)) return named;
  named.push_back(FromFolder(word, folder));
  const bool env = word == "env" || word.ends_with("/env");
  for (bool command = env; words >> word;) {
    if (word.find('/') != std::string::npos) {
      named.push_back(FromFolder(word, folder));
      command = false;
    } else if (command && word.front() != '-' && word.find('=') == std::string::npos) {
      named.push_back(FoundOnPath(word));
      command = false;
    }
  }
  return named;
}

}  // namespace

std::string FoundOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    std::string file = (folder.empty() ? "." : folder) + "/" + name;
    struct stat st;
    if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(file.c_str(), X_OK) == 0)
      return file;
  }
  return {};
}

std::vector<std::string> ProgramsRun(const std::string& program) {
  std::vector<std::string> run = {program};
  // More than the kernel follows (it stops after a few): judging one too many costs nothing.
  for (std::size_t next = 0; next < run.size() && run.size() < 16; ++next) {
    // Only a regular file is run (and a FIFO would hold the read).
    struct stat regular;
    if (stat(run[next].c_str(), &regular) != 0 || !S_ISREG(regular.st_mode)) continue;
    std::ifstream file(run[next], std::ios::binary);
    char start[2] = {};
    if (!file.read(start, 2)) continue;
    if (start[0] == 0x7f) {
      // The kernel starts an ELF program's interpreter (its dynamic loader) first; a relative
      // one from the working folder, which a browser makes the host's own.
      const std::string interpreter = ReadElfFile(run[next]).Interpreter;
      const std::string at = FromFolder(interpreter, run[next].substr(0, run[next].rfind('/')));
      struct stat st;
      if (!interpreter.empty() && stat(at.c_str(), &st) == 0) run.push_back(at);
      continue;
    }
    if (start[0] != '#' || start[1] != '!') continue;
    std::string line;
    std::getline(file, line);
    const std::string folder = run[next].substr(0, run[next].rfind('/'));
    for (const std::string& named : Named(line, folder.empty() ? "/" : folder)) {
      // One that is not there runs nothing: the exec fails.
      struct stat st;
      if (!named.empty() && stat(named.c_str(), &st) == 0) run.push_back(named);
    }
  }
  return run;
}

std::string WhyOthersCanMakeIn(const std::string& folder) {
  struct stat st;
  if (stat(folder.c_str(), &st) == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return folder + " can be written by users other than root, who could put there what is " +
           "looked for";
  }
  return WhyOthersCanChange(folder);
}

std::string WhyNotRootsAlone(const std::string& path) {
  // The folders that matter are the real ones: a link may lead into a folder anyone can write.
  char real[PATH_MAX];
  if (realpath(path.c_str(), real) == nullptr) return Failed("examine", path);
  for (std::string at = real;;) {
    struct stat st;
    if (stat(at.c_str(), &st) != 0) return Failed("examine", at);
    if (st.st_uid != 0) return at + " is owned by " + std::to_string(st.st_uid) + ", not root";
    // Sticky or not: once root's entry is gone (/tmp is emptied), anyone may make it again.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
      return at + " can be written by users other than root";
    }
    if ((st.st_mode & S_IXOTH) == 0) {
      return at + " cannot be reached by other users (it lacks o+x)";
    }
    if (at == "/") return {};
    const std::size_t slash = at.rfind('/');
    at = slash == 0 ? "/" : at.substr(0, slash);
  }
}
