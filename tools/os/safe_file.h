#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

// Writing the files that browsers read, safely even as root: nothing is written through a
// link, folders are opened one by one without following a link that someone else could have
// planted, every file is written whole under a new name and renamed into place, and as root
// nothing is written into a folder that another user owns (that user could swap files under
// root). One implementation per OS: safe_file_posix.cpp; safe_file_win32.cpp, for the tap and
// the recorder's log, where who may write is the access control lists' concern.

// An open folder, held by its descriptor: what is done in it stays in it even if its path is
// changed meanwhile.
class TSafeFolder {
 public:
  // Opens the absolute path, creating missing folders (mode 0755) when create is set. Empty,
  // with why in error, where it cannot or must not.
  static std::unique_ptr<TSafeFolder> Open(const std::string& path, bool create,
                                           std::string& error);
  // Why Open(path, true) would refuse, creating nothing: a link on the way that is not
  // followed, or (as root) another user's folder to be written into; empty if nothing is found.
  static std::string WhyNotWritable(const std::string& path);
  ~TSafeFolder();
  TSafeFolder(const TSafeFolder&) = delete;
  TSafeFolder& operator=(const TSafeFolder&) = delete;

  const std::string& Path() const { return FPath; }

  // Puts contents in place as file name with mode: written to a new file of a random name
  // beside it, synced, then renamed over name. Refuses a name that is a link or a folder.
  bool WriteFile(const std::string& name, const std::string& contents, unsigned mode,
                 std::string& error);
  // Creates file name, which must not exist yet (not even as a link), with mode and contents.
  bool WriteNewFile(const std::string& name, const std::string& contents, unsigned mode,
                    std::string& error);
  // The file's text, not through a link; empty (error empty too) if there is no such file.
  std::optional<std::string> ReadFile(const std::string& name, std::string& error) const;
  bool RemoveFile(const std::string& name, std::string& error);
  // The permission bits of file name, not through a link; none if it is not there, or where
  // the OS keeps no such bits (Windows: access control lists).
  std::optional<unsigned> ModeOf(const std::string& name) const;

 private:
  TSafeFolder(int fd, std::string path) : FFd(fd), FPath(std::move(path)) {}
  // (Windows opens by path, with each file checked as itself: no descriptor.)
  [[maybe_unused]] int FFd;
  std::string FPath;
};

// The whole text of the file at path (opened without following a link at its end), or empty
// with why in error.
std::optional<std::string> ReadRegularFile(const std::string& path, std::string& error);

// Why the file at path (links resolved) is not safe for every user's browser to start, or
// empty: it and every folder above it must be root's, writable by no one else (sticky or not:
// a file in /tmp need not last), and reachable by all.
std::string WhyNotRootsAlone(const std::string& path);

// Whether this process runs as root.
bool RunningAsRoot();

// Why a user other than root could change the file at path, or what root reaches through it, or
// empty: the file and each folder above it, both along the path as written and along the path
// with its links resolved, must be root's and writable by no one else. A sticky folder keeps
// others from replacing root's entries, but not from making one once it is gone (/tmp is
// emptied): it is safe only where the file need not last (lasting false). A path through
// /proc/self or /dev/fd means another file to each process. Windows: empty (access control
// lists decide).
// Under top (a tree of another system's folders, --root), the folders above it are not judged.
std::string WhyOthersCanChange(const std::string& path, bool lasting = false,
                               const std::string& top = {});

// Why a user other than root could make a file in folder (it is writable by others, sticky or
// not) or change the folder, or empty. Windows: empty.
std::string WhyOthersCanMakeIn(const std::string& folder);

// The files the system runs for program: itself, then what its "#!" line names (the
// interpreter, a relative one from the script's folder; what env is told to run, found on PATH;
// each word of the argument that names a file; an ELF program's interpreter), and so on for each
// that is a script too. Names
// of files that are not there are left out: they run nothing. Windows: program alone.
std::vector<std::string> ProgramsRun(const std::string& program);

// The first executable file called name in PATH's folders, as env and a shell find it; empty if
// none. (POSIX.)
std::string FoundOnPath(const std::string& name);
