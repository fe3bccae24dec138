#include "exceptions.h"

#include <cstddef>

namespace {

struct TErrorEntry {
  const char* ClassName;
  const char* Format;  // each "%s" or "%d" takes the next argument
};

// Indexed by TErrorCode.
constexpr TErrorEntry KErrors[] = {
    {"Exception", ""},
    {"EJSONException", "UTF8: Type cannot be determined out of header byte at position %s"},
    {"EJSONException",
     "UTF8: A start byte not followed by enough continuation bytes in position %s"},
    {"EJSONException", "UTF8: An unexpected continuation byte in %s-byte UTF8 in position %s"},
    {"EConvertError", "'%s' is not a valid integer value"},
    {"EConvertError", "'%s' is not a valid floating point value"},
    {"EOverflow", "Floating point overflow"},
    {"EOutOfMemory", "Out of memory"},
    {"EIntOverflow", "Integer overflow"},
    {"EInOutError", "I/O error %d"},
};

static_assert(sizeof(KErrors) / sizeof(KErrors[0]) == std::size_t(TErrorCode::InOutError) + 1);

}  // namespace

const char* ErrorClassName(TErrorCode code) {
  return KErrors[std::size_t(code)].ClassName;
}

std::string FormatErrorMessage(TErrorCode code, std::string_view arg1, std::string_view arg2) {
  std::string_view format = KErrors[std::size_t(code)].Format;
  std::string_view args[2] = {arg1, arg2};
  std::size_t next = 0;
  std::string result;
  result.reserve(format.size() + arg1.size() + arg2.size());
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() &&
        (format[i + 1] == 's' || format[i + 1] == 'd')) {
      if (next < 2) result += args[next++];
      ++i;
    } else {
      result += format[i];
    }
  }
  return result;
}

void RaiseError(TErrorCode code, std::string_view arg1, std::string_view arg2) {
  std::string message = FormatErrorMessage(code, arg1, arg2);
  switch (code) {
    case TErrorCode::UTF8BadLeadByte:
    case TErrorCode::UTF8NotEnoughBytes:
    case TErrorCode::UTF8BadContinuation:
      throw EJSONException(std::move(message));
    case TErrorCode::InvalidInteger:
    case TErrorCode::InvalidFloat:
      throw EConvertError(std::move(message));
    case TErrorCode::FloatOverflow:
      throw EOverflow(std::move(message));
    case TErrorCode::IntOverflow:
      throw EIntOverflow(std::move(message));
    case TErrorCode::InOutError:
      throw EInOutError(std::move(message));
    case TErrorCode::OutOfMemory:
      throw EOutOfMemory(std::move(message));
    case TErrorCode::None:
      break;
  }
  throw std::logic_error("RaiseError without an error");
}
