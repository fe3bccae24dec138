#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Every failure the host can report. Its exception type, type name and message come from one
// table (exceptions.cpp).
enum class TErrorCode : std::uint8_t {
  None,
  UTF8BadLeadByte,
  UTF8NotEnoughBytes,
  UTF8BadContinuation,
  InvalidInteger,
  InvalidFloat,
  FloatOverflow,
  OutOfMemory,
  IntOverflow,
  InOutError,
};

// What an error's message is filled with; each code's format takes the fields it names.
struct TErrorArguments {
  std::string_view Literal;          // a number literal as it stands in the payload
  std::uint64_t Position = 0;        // a 0-based byte offset in the payload
  std::uint32_t SequenceLength = 0;  // 2, 3 or 4: the UTF-8 sequence a byte should continue
  int OSError = 0;                   // the operating system's code for a failed call

  static TErrorArguments OfLiteral(std::string_view literal) {
    TErrorArguments arguments;
    arguments.Literal = literal;
    return arguments;
  }
  static TErrorArguments OfPosition(std::uint64_t position, std::uint32_t sequenceLength) {
    TErrorArguments arguments;
    arguments.Position = position;
    arguments.SequenceLength = sequenceLength;
    return arguments;
  }
  static TErrorArguments OfOSError(int code) {
    TErrorArguments arguments;
    arguments.OSError = code;
    return arguments;
  }
};

// The common base of every error the top-level guard reports.
class Exception {
 public:
  explicit Exception(std::string message) : FMessage(std::move(message)) {}
  virtual ~Exception() = default;
  // The type name that starts the error line.
  virtual const char* ClassName() const = 0;
  const std::string& Message() const { return FMessage; }

 private:
  std::string FMessage;
};

// Name is a class name, not an expression, so it takes no parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define ECHO_DECLARE_EXCEPTION(Name)                         \
  class Name : public Exception {                            \
   public:                                                   \
    using Exception::Exception;                              \
    const char* ClassName() const override { return #Name; } \
  }
// NOLINTEND(bugprone-macro-parentheses)

ECHO_DECLARE_EXCEPTION(EJSONException);
ECHO_DECLARE_EXCEPTION(EConvertError);
ECHO_DECLARE_EXCEPTION(EOverflow);
ECHO_DECLARE_EXCEPTION(EOutOfMemory);
ECHO_DECLARE_EXCEPTION(EIntOverflow);
ECHO_DECLARE_EXCEPTION(EInOutError);

#undef ECHO_DECLARE_EXCEPTION

// The type name of the exception that code raises.
const char* ErrorClassName(TErrorCode code);

// The message of code, its placeholders filled from arguments.
std::string FormatErrorMessage(TErrorCode code, const TErrorArguments& arguments = {});

// Throws the exception of code (not None) with its message.
[[noreturn]] void RaiseError(TErrorCode code, const TErrorArguments& arguments = {});
