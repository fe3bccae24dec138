#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

// Every failure the host can report; each names its exception type and message format.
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

#define ECHO_DECLARE_EXCEPTION(Name)                         \
  class Name : public Exception {                            \
   public:                                                   \
    using Exception::Exception;                              \
    const char* ClassName() const override { return #Name; } \
  }

ECHO_DECLARE_EXCEPTION(EJSONException);
ECHO_DECLARE_EXCEPTION(EConvertError);
ECHO_DECLARE_EXCEPTION(EOverflow);
ECHO_DECLARE_EXCEPTION(EOutOfMemory);
ECHO_DECLARE_EXCEPTION(EIntOverflow);
ECHO_DECLARE_EXCEPTION(EInOutError);

#undef ECHO_DECLARE_EXCEPTION

// The type name of the exception raised for code.
const char* ErrorClassName(TErrorCode code);

// The message for code with each placeholder replaced by the next argument, in order.
std::string FormatErrorMessage(TErrorCode code, std::string_view arg1 = {},
                               std::string_view arg2 = {});

// Throws the exception type of code with its formatted message.
[[noreturn]] void RaiseError(TErrorCode code, std::string_view arg1 = {},
                             std::string_view arg2 = {});
