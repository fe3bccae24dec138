#include "exceptions.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct TErrorCase {
  TErrorCode code;
  TErrorArguments arguments;
  const char* className;
  const char* message;
};

// Every code raises the exception of its type name with its message, filled in order.
TEST(RaiseError, EachCodeRaisesItsTypeWithItsMessage) {
  const TErrorCase cases[] = {
      {TErrorCode::UTF8BadLeadByte, TErrorArguments::OfPosition(7, 0), "EJSONException",
       "UTF8: Type cannot be determined out of header byte at position 7"},
      {TErrorCode::UTF8NotEnoughBytes, TErrorArguments::OfPosition(12, 0), "EJSONException",
       "UTF8: A start byte not followed by enough continuation bytes in position 12"},
      {TErrorCode::UTF8BadContinuation, TErrorArguments::OfPosition(4294967296, 3),
       "EJSONException",
       "UTF8: An unexpected continuation byte in 3-byte UTF8 in position 4294967296"},
      {TErrorCode::InvalidInteger, TErrorArguments::OfLiteral("1234567890e5"), "EConvertError",
       "'1234567890e5' is not a valid integer value"},
      {TErrorCode::InvalidFloat, TErrorArguments::OfLiteral("1e5000"), "EConvertError",
       "'1e5000' is not a valid floating point value"},
      {TErrorCode::FloatOverflow, {}, "EOverflow", "Floating point overflow"},
      {TErrorCode::OutOfMemory, {}, "EOutOfMemory", "Out of memory"},
      {TErrorCode::IntOverflow, {}, "EIntOverflow", "Integer overflow"},
      {TErrorCode::InOutError, TErrorArguments::OfOSError(-32), "EInOutError", "I/O error -32"},
  };
  static_assert(sizeof cases / sizeof cases[0] == std::size_t(TErrorCode::InOutError));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_STREQ(ErrorClassName(c.code), c.className);
    EXPECT_EQ(FormatErrorMessage(c.code, c.arguments), c.message);
    try {
      RaiseError(c.code, c.arguments);
    } catch (const Exception& error) {
      EXPECT_STREQ(error.ClassName(), c.className);
      EXPECT_EQ(error.Message(), c.message);
      continue;
    }
    ADD_FAILURE() << "nothing was raised";
  }
}

}  // namespace
