#include <errno.h>
#include <langinfo.h>
#include <locale.h>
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

std::size_t ReadHandle(THandle handle, void* buffer, std::size_t count) {
  for (;;) {
    const ssize_t n = read(int(handle), buffer, count);
    if (n >= 0) return std::size_t(n);
    if (errno != EINTR) return 0;
  }
}

std::size_t WriteHandle(THandle handle, const void* buffer, std::size_t count) {
  for (;;) {
    const ssize_t n = write(int(handle), buffer, count);
    if (n >= 0) return std::size_t(n);
    if (errno != EINTR) return 0;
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
