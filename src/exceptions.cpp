#include "exceptions.h"

#include <charconv>
#include <exception>
#include <stdexcept>

namespace {

enum class TArgument : std::uint8_t { Literal, Position, SequenceLength, OSError };

struct TErrorEntry {
  const char* ClassName;
  const char* Format;  // each "%s" or "%d" takes the next of Arguments
  std::uint8_t ArgumentCount;
  TArgument Arguments[2];
  void (*Raise)(std::string&& message);  // throws, never returns
};

template <class TError>
[[noreturn]] void Throw(std::string&& message) {
  throw TError(std::move(message));
}

[[noreturn]] void ThrowNone(std::string&& /*message*/) {
  throw std::logic_error("an error was raised without an error code");
}

constexpr TErrorEntry Entry(TErrorCode code) {
  using enum TArgument;
  switch (code) {
    case TErrorCode::UTF8BadLeadByte:
      return {"EJSONException",
              "UTF8: Type cannot be determined out of header byte at position %s",
              1,
              {Position},
              Throw<EJSONException>};
    case TErrorCode::UTF8NotEnoughBytes:
      return {"EJSONException",
              "UTF8: A start byte not followed by enough continuation bytes in position %s",
              1,
              {Position},
              Throw<EJSONException>};
    case TErrorCode::UTF8BadContinuation:
      return {"EJSONException",
              "UTF8: An unexpected continuation byte in %s-byte UTF8 in position %s",
              2,
              {SequenceLength, Position},
              Throw<EJSONException>};
    case TErrorCode::InvalidInteger:
      return {
          "EConvertError", "'%s' is not a valid integer value", 1, {Literal}, Throw<EConvertError>};
    case TErrorCode::InvalidFloat:
      return {"EConvertError",
              "'%s' is not a valid floating point value",
              1,
              {Literal},
              Throw<EConvertError>};
    case TErrorCode::FloatOverflow:
      return {"EOverflow", "Floating point overflow", 0, {}, Throw<EOverflow>};
    case TErrorCode::OutOfMemory:
      return {"EOutOfMemory", "Out of memory", 0, {}, Throw<EOutOfMemory>};
    case TErrorCode::IntOverflow:
      return {"EIntOverflow", "Integer overflow", 0, {}, Throw<EIntOverflow>};
    case TErrorCode::InOutError:
      return {"EInOutError", "I/O error %d", 1, {OSError}, Throw<EInOutError>};
    case TErrorCode::None:
      break;
  }
  return {"Exception", "", 0, {}, ThrowNone};
}

constexpr bool IsPlaceholder(std::string_view format, std::size_t i) {
  return format[i] == '%' && i + 1 < format.size() &&
         (format[i + 1] == 's' || format[i + 1] == 'd');
}

// Every format has as many placeholders as it names arguments.
constexpr bool PlaceholdersMatch() {
  for (int c = int(TErrorCode::None); c <= int(TErrorCode::InOutError); ++c) {
    const TErrorEntry entry = Entry(TErrorCode(c));
    const std::string_view format = entry.Format;
    int count = 0;
    for (std::size_t i = 0; i < format.size(); ++i) count += IsPlaceholder(format, i) ? 1 : 0;
    if (count != entry.ArgumentCount) return false;
  }
  return true;
}
static_assert(PlaceholdersMatch());

void AppendArgument(std::string& out, TArgument argument, const TErrorArguments& arguments) {
  char digits[24];
  std::to_chars_result written{digits, {}};
  switch (argument) {
    case TArgument::Literal:
      out += arguments.Literal;
      return;
    case TArgument::Position:
      written = std::to_chars(digits, digits + sizeof digits, arguments.Position);
      break;
    case TArgument::SequenceLength:
      written = std::to_chars(digits, digits + sizeof digits, arguments.SequenceLength);
      break;
    case TArgument::OSError:
      written = std::to_chars(digits, digits + sizeof digits, arguments.OSError);
      break;
  }
  out.append(digits, written.ptr);
}

}  // namespace

const char* ErrorClassName(TErrorCode code) {
  return Entry(code).ClassName;
}

std::string FormatErrorMessage(TErrorCode code, const TErrorArguments& arguments) {
  const TErrorEntry entry = Entry(code);
  const std::string_view format = entry.Format;
  std::string message;
  message.reserve(format.size() + arguments.Literal.size());
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (!IsPlaceholder(format, i)) {
      message += format[i];
      continue;
    }
    AppendArgument(message, entry.Arguments[next++], arguments);
    ++i;
  }
  return message;
}

void RaiseError(TErrorCode code, const TErrorArguments& arguments) {
  Entry(code).Raise(FormatErrorMessage(code, arguments));
  std::terminate();  // not reached: Raise throws
}
