#include "byte_string.h"

#include <limits>
#include <new>

#include "exceptions.h"

namespace {

// Counts, reference count, code page and terminator that a string carries beside its bytes.
constexpr std::int32_t KOverhead = 14;

}  // namespace

TByteString TByteString::Allocate(std::int32_t length) {
  if (length > std::numeric_limits<std::int32_t>::max() - KOverhead) {
    RaiseError(TErrorCode::IntOverflow);
  }
  // Not value-initialised: pages of a large payload are touched only as its bytes arrive.
  std::unique_ptr<char[]> data(new (std::nothrow) char[std::size_t(length)]);
  if (!data) RaiseError(TErrorCode::OutOfMemory);
  return TByteString(std::move(data), std::size_t(length));
}
