#include <windows.h>

#include "files.h"
#include "handle_win32.h"
#include "pipe_win32.h"
#include "safe_file.h"
#include "text_win32.h"

// Windows' files for the tap and the recorder's log: every file is opened as itself
// (FILE_FLAG_OPEN_REPARSE_POINT) and refused if it is a link, new files are created only where
// none is (CREATE_NEW), and a file is replaced by renaming a flushed new one over it.

namespace {

std::string Failed(const std::string& what, const std::string& path) {
  return "cannot " + what + " " + path + ": " + Message(GetLastError());
}

std::string Joined(const std::string& folder, const std::string& name) {
  return folder + "\\" + name;
}

// Why the thing at path is not to be read or written as a file, or empty (also when it is not
// there at all, which missing tells).
std::string WhyNotAFile(const std::string& path, bool* missing = nullptr) {
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  if (missing) *missing = attributes == INVALID_FILE_ATTRIBUTES;
  if (attributes == INVALID_FILE_ATTRIBUTES) return {};
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return path + " is a link, which is not followed";
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return path + " is a folder";
  return {};
}

// The file at path opened as itself; none, with why in error, if it cannot be or is a link.
THandle OpenAsItself(const std::string& path, DWORD access, DWORD disposition, std::string& error) {
  THandle file(CreateFileW(Wide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                           nullptr));
  if (!file) {
    error = Failed("open", path);
    return file;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(file.Get(), &information)) {
    error = Failed("examine", path);
    return THandle();
  }
  if (information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) {
    error = path + " is a link or a folder, not a file";
    return THandle();
  }
  return file;
}

bool WriteAll(HANDLE file, const std::string& contents) {
  std::size_t done = 0;
  while (done < contents.size()) {
    DWORD written = 0;
    const auto count = DWORD(std::min<std::size_t>(contents.size() - done, 1 << 20));
    if (!WriteFile(file, contents.data() + done, count, &written, nullptr) || written == 0)
      return false;
    done += written;
  }
  return true;
}

// The whole of the open file, if it is a file on a disk: a device or a pipe named in its place
// may never end.
std::optional<std::string> ReadOpened(const THandle& file, const std::string& path,
                                      std::string& error) {
  if (GetFileType(file.Get()) != FILE_TYPE_DISK) {
    error = path + " is not a file";
    return std::nullopt;
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    DWORD read = 0;
    if (!::ReadFile(file.Get(), buffer, sizeof buffer, &read, nullptr)) {
      error = Failed("read", path);
      return std::nullopt;
    }
    if (read == 0) return text;
    text.append(buffer, read);
    if (text.size() > KMaxFileRead) {
      error = path + " is larger than " + std::to_string(KMaxFileRead >> 20) + " MiB";
      return std::nullopt;
    }
  }
}

}  // namespace

std::unique_ptr<TSafeFolder> TSafeFolder::Open(const std::string& path, bool create,
                                               std::string& error) {
  if (error = WhyNotWritable(path); !error.empty()) return nullptr;
  if (create) {
    // Each folder on the way, from the top; those that are there already stay.
    for (std::size_t at = path.find_first_of("\\/", 3); at != std::string::npos;
         at = path.find_first_of("\\/", at + 1)) {
      CreateDirectoryW(Wide(path.substr(0, at)).c_str(), nullptr);
    }
    CreateDirectoryW(Wide(path).c_str(), nullptr);
  }
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    error = path + " is not a folder";
    return nullptr;
  }
  return std::unique_ptr<TSafeFolder>(new TSafeFolder(-1, path));
}

std::string TSafeFolder::WhyNotWritable(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return path + " is a link, which is not followed";
  return {};
}

TSafeFolder::~TSafeFolder() = default;

bool TSafeFolder::WriteFile(const std::string& name, const std::string& contents, unsigned mode,
                            std::string& error) {
  const std::string path = Joined(FPath, name);
  if (error = WhyNotAFile(path); !error.empty()) return false;
  const std::string temporary =
      name + ".new-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount());
  if (!WriteNewFile(temporary, contents, mode, error)) return false;
  // (A link in name's place is replaced, not followed.)
  if (!MoveFileExW(Wide(Joined(FPath, temporary)).c_str(), Wide(path).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = Failed("replace", path);
    DeleteFileW(Wide(Joined(FPath, temporary)).c_str());
    return false;
  }
  return true;
}

bool TSafeFolder::WriteNewFile(const std::string& name, const std::string& contents, unsigned,
                               std::string& error) {
  const std::string path = Joined(FPath, name);
  const THandle file = OpenAsItself(path, GENERIC_WRITE, CREATE_NEW, error);
  if (!file) return false;
  if (!WriteAll(file.Get(), contents) || !FlushFileBuffers(file.Get())) {
    error = Failed("write", path);
    return false;
  }
  return true;
}

std::optional<std::string> TSafeFolder::ReadFile(const std::string& name,
                                                 std::string& error) const {
  const std::string path = Joined(FPath, name);
  bool missing = false;
  if (error = WhyNotAFile(path, &missing); !error.empty() || missing) return std::nullopt;
  const THandle file = OpenAsItself(path, GENERIC_READ, OPEN_EXISTING, error);
  if (!file) return std::nullopt;
  return ReadOpened(file, path, error);
}

std::optional<unsigned> TSafeFolder::ModeOf(const std::string&) const {
  return std::nullopt;
}

std::optional<std::string> ReadWholeFile(const std::string& path, std::string& error) {
  const THandle file(CreateFileW(Wide(path).c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    error = Message(GetLastError());
    return std::nullopt;
  }
  return ReadOpened(file, path, error);
}

bool ReadFileInPieces(const std::string& path, std::string& error,
                      const std::function<bool(std::string_view)>& piece) {
  const THandle file(CreateFileW(Wide(path).c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file || GetFileType(file.Get()) != FILE_TYPE_DISK) {
    error = !file ? Message(GetLastError()) : "not a file";
    return false;
  }
  char buffer[65536];
  for (;;) {
    DWORD read = 0;
    if (!::ReadFile(file.Get(), buffer, sizeof buffer, &read, nullptr)) {
      error = Message(GetLastError());
      return false;
    }
    if (read == 0) return true;
    if (!piece(std::string_view(buffer, read))) return true;
  }
}

bool TSafeFolder::RemoveFile(const std::string& name, std::string& error) {
  const std::string path = Joined(FPath, name);
  // (A link is removed itself, not what it points at.)
  if (!DeleteFileW(Wide(path).c_str())) {
    error = Failed("remove", path);
    return false;
  }
  return true;
}

// (Who may change it is its access control list, as for the host: WhyNotSafeForEveryone.)
std::string WhyNotRootsAlone(const std::string&) {
  return {};
}

std::string WhyOthersCanChange(const std::string&, bool, const std::string&) {
  return {};
}

std::string WhyOthersCanMakeIn(const std::string&) {
  return {};
}

std::vector<std::string> ProgramsRun(const std::string& program) {
  return {program};
}

// (An administrator's rights are a token's, judged by access control lists, not a user ID.)
bool RunningAsRoot() {
  return false;
}

std::intptr_t OpenForAppending(const std::string& path, std::string& error) {
  THandle file = OpenAsItself(path, FILE_APPEND_DATA, OPEN_ALWAYS, error);
  if (!file) return -1;
  return PlainEnd(file.Release());
}
