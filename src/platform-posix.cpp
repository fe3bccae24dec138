#include <errno.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform.h"
#include "utf8.h"

void InitializePlatform() {
  // A reader that has gone makes writes fail with EPIPE, which the channel ignores.
  signal(SIGPIPE, SIG_IGN);
}

THandle StdInputHandle() {
  return STDIN_FILENO;
}
THandle StdOutputHandle() {
  return STDOUT_FILENO;
}
THandle StdErrorHandle() {
  return STDERR_FILENO;
}

bool StdInputIsTerminal() {
  return isatty(STDIN_FILENO) != 0;
}

namespace {

TIOResult Outcome(ssize_t n) {
  if (n >= 0) return {std::size_t(n), TIOStatus::Done};
  if (errno == EAGAIN || errno == EWOULDBLOCK) return {0, TIOStatus::WouldBlock};
  return {0, TIOStatus::Failed};
}

}  // namespace

TIOResult ReadHandle(THandle handle, void* buffer, std::size_t count) {
  ssize_t n;
  do {
    n = read(int(handle), buffer, count);
  } while (n < 0 && errno == EINTR);
  return Outcome(n);
}

TIOResult WriteHandle(THandle handle, const void* buffer, std::size_t count) {
  ssize_t n;
  do {
    n = write(int(handle), buffer, count);
  } while (n < 0 && errno == EINTR);
  return Outcome(n);
}

void WaitForHandle(THandle handle, TWaitFor what) {
  pollfd entry{int(handle), short(what == TWaitFor::Reading ? POLLIN : POLLOUT), 0};
  // Any event ends the wait, an error or hang-up included: the next request then reports it.
  while (poll(&entry, 1, -1) < 0 && errno == EINTR) {
  }
}

int LastOSError() {
  return errno;
}

THandleType QueryHandleType(THandle handle) {
  struct stat info;
  if (fstat(int(handle), &info) != 0) return THandleType::Unusable;
  return isatty(int(handle)) ? THandleType::Console : THandleType::PipeOrFile;
}

std::string EncodeForOutput(std::string_view text, THandleType) {
  return std::string(text);
}

std::string UserDecimalSeparator() {
  // A locale object of its own: the process's global C locale stays "C".
  const locale_t locale = newlocale(LC_NUMERIC_MASK, "", locale_t(0));
  if (locale == locale_t(0)) return ".";
  std::string separator = nl_langinfo_l(RADIXCHAR, locale);
  freelocale(locale);
  // Exactly one character, and UTF-8 so that it can go into a reply.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(separator.data());
  if (separator.empty()) return ".";
  const TUTF8Char c = DecodeUTF8(bytes, separator.size(), 0);
  if (c.Error != TErrorCode::None || c.Size != separator.size()) return ".";
  return separator;
}
