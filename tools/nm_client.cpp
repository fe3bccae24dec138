// nm-client HOST [ARGS...]: starts a native messaging host the way a browser does, sends each
// JSON line of standard input as a frame, and prints each reply frame as a line. Anything on
// the host's standard output that is not a frame, and how the host ended, are reported on
// standard error in plain words.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "frame_length.h"
#include "json_reader.h"

namespace {

// Browsers refuse larger messages from a host.
constexpr std::uint32_t KMaxReply = 1024 * 1024;

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += std::size_t(n);
  }
  return true;
}

// Reads until count bytes are in or the stream ends; what was read.
std::string ReadUpTo(int fd, std::size_t count) {
  std::string out(count, '\0');
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = read(fd, out.data() + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += std::size_t(n);
  }
  out.resize(done);
  return out;
}

std::string ReadRest(int fd) {
  std::string out;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return out;
    out.append(buffer, std::size_t(n));
  }
}

// Bytes for a one-line report: printable ASCII as it is, the rest as \xHH, CR LF as \r\n.
std::string Shown(const std::string& bytes) {
  std::string out;
  for (const char byte : bytes) {
    const auto c = static_cast<unsigned char>(byte);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += char(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

// Why a line is not one JSON value, or empty if it is.
std::string JSONProblem(const std::string& text) {
  const TParseResult parsed = ParseJSON(text);
  if (parsed.Status == TParseStatus::Document) return {};
  if (parsed.Status == TParseStatus::Error) {
    return "malformed UTF-8 at byte " + std::to_string(parsed.ErrorPosition);
  }
  return "not one JSON value";
}

// Prints reply frames from the host's output until it ends.
void PrintReplies(int fd) {
  for (;;) {
    const std::string length = ReadUpTo(fd, 4);
    if (length.empty()) return;
    if (length.size() < 4) {
      std::cerr << "nm-client: the host's output ended inside a length field: \"" << Shown(length)
                << "\"\n";
      return;
    }
    const std::uint32_t n =
        DecodeFrameLength(reinterpret_cast<const unsigned char*>(length.data()));
    if (n == 0 || n > KMaxReply) {
      // Not a length a browser would take: most likely text, such as an error line.
      std::cerr << "nm-client: the host wrote something that is not a frame: \""
                << Shown(length + ReadRest(fd)) << "\"\n";
      return;
    }
    const std::string payload = ReadUpTo(fd, n);
    if (payload.size() < n) {
      std::cerr << "nm-client: the host's output ended " << n - payload.size()
                << " bytes short of a " << n << "-byte frame: \"" << Shown(payload) << "\"\n";
      return;
    }
    if (const std::string problem = JSONProblem(payload); !problem.empty()) {
      std::cerr << "nm-client: the host sent a frame that is not JSON (" << problem << "): \""
                << Shown(payload) << "\"\n";
      continue;
    }
    std::cout << payload << std::endl;
  }
}

std::string Directory(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0) {
    std::cerr << "usage: nm-client HOST [ARGS...]\n"
                 "Sends each line of standard input (one JSON value) to HOST as a native "
                 "messaging frame and prints each reply frame as a line.\n";
    return 2;
  }
  char resolved[PATH_MAX];
  if (realpath(argv[1], resolved) == nullptr || access(resolved, X_OK) != 0) {
    std::cerr << "nm-client: cannot run " << argv[1] << ": " << std::strerror(errno) << "\n";
    return 2;
  }
  const std::string host = resolved;

  // A host that has ended must show up as a failed write, not end the client.
  signal(SIGPIPE, SIG_IGN);
  int input[2], output[2];
  if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) {
    std::cerr << "nm-client: pipe: " << std::strerror(errno) << "\n";
    return 2;
  }
  const pid_t pid = fork();
  if (pid < 0) {
    std::cerr << "nm-client: fork: " << std::strerror(errno) << "\n";
    return 2;
  }
  if (pid == 0) {
    // As a browser does: pipes for both standard handles, the host's folder as working one.
    signal(SIGPIPE, SIG_DFL);
    dup2(input[0], 0);
    dup2(output[1], 1);
    if (chdir(Directory(host).c_str()) != 0) _exit(126);
    argv[1] = const_cast<char*>(host.c_str());
    execv(host.c_str(), argv + 1);
    _exit(127);
  }
  close(input[0]);
  close(output[1]);

  std::thread replies(PrintReplies, output[0]);
  bool hostGone = false;
  for (std::string line; std::getline(std::cin, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    if (const std::string problem = JSONProblem(line); !problem.empty()) {
      std::cerr << "nm-client: not sent, " << problem << ": " << line << "\n";
      continue;
    }
    const std::array<char, 4> length = EncodeFrameLength(std::uint32_t(line.size()));
    const std::string frame = std::string(length.data(), length.size()) + line;
    if (!hostGone && !WriteAll(input[1], frame)) {
      hostGone = true;
      std::cerr << "nm-client: the host no longer reads its input\n";
    }
  }
  close(input[1]);
  replies.join();
  close(output[0]);

  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    const int code = WEXITSTATUS(status);
    if (code == 127 || code == 126) {
      std::cerr << "nm-client: the host could not be started (status " << code << ")\n";
    } else {
      std::cerr << "nm-client: the host exited with status " << code << "\n";
    }
    return code;
  }
  const int number = WTERMSIG(status);
  std::cerr << "nm-client: the host was ended by signal " << number << " (" << strsignal(number)
            << ")\n";
  return 128 + number;
}
