#include "number_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct TNumberCase {
  const char* literal;
  const char* text;  // nullptr when the literal fails
  TErrorCode error;
};

constexpr TErrorCode KOk = TErrorCode::None;
constexpr TErrorCode KInt = TErrorCode::InvalidInteger;
constexpr TErrorCode KFloat = TErrorCode::InvalidFloat;
constexpr TErrorCode KOverflow = TErrorCode::FloatOverflow;

void Check(const TNumberCase& c, const char* separator) {
  std::string out;
  const TErrorCode error = AppendNumberText(out, c.literal, separator);
  EXPECT_EQ(error, c.error) << c.literal;
  if (c.text != nullptr) {
    EXPECT_EQ(out, c.text) << c.literal;
  }
}

TEST(NumberText, TheDocumentedExamples) {
  const TNumberCase cases[] = {
      {"1.5", "1.5", KOk},
      {"100", "100", KOk},
      {"1e3", "1000", KOk},
      {"-0.0", "0", KOk},
      {"0.0001", "0.0001", KOk},
      {"1e-5", "1E-5", KOk},
      {"1e15", "1E15", KOk},
      {"999999999999999.5", "1E15", KOk},
      {"123456789012344.5", "123456789012345", KOk},
      {"3.14159265358979323846", "3.14159265358979", KOk},
      {"6.02214076e23", "6.02214076E23", KOk},
      {"123456789012", "123456789012", KOk},
      {"1234567890e5", nullptr, KInt},
      {"1e309", nullptr, KOverflow},
      {"1e-400", "0", KOk},
  };
  for (const auto& c : cases) Check(c, ".");
}

TEST(NumberText, IntegerFormFromTwelveCharactersWithoutAPoint) {
  const TNumberCase cases[] = {
      {"12345678901", "12345678901", KOk},    // 11: general form
      {"-1234567890", "-1234567890", KOk},    // 11: general form
      {"-12345678901", "-12345678901", KOk},  // 12, the sign counts
      {"12345678e10", "1.2345678E17", KOk},   // 11 with an exponent: general form
      {"123456789e10", nullptr, KInt},        // 12 with an exponent
      {"12345678901E1", nullptr, KInt},
      {"1234567890e-1", nullptr, KInt},
      {"1234567890.5", "1234567890.5", KOk},  // a point keeps the general form
      {"9223372036854775807", "9223372036854775807", KOk},
      {"-9223372036854775808", "-9223372036854775808", KOk},
      {"9223372036854775808", nullptr, KInt},
      {"-9223372036854775809", nullptr, KInt},
      {"100000000000000000000000000000", nullptr, KInt},
  };
  for (const auto& c : cases) Check(c, ".");
}

TEST(NumberText, GeneralFormLayouts) {
  const TNumberCase cases[] = {
      {"0", "0", KOk},
      {"-0", "0", KOk},
      {"0.0e10", "0", KOk},
      {"-2.5", "-2.5", KOk},
      {"0.1", "0.1", KOk},
      {"0.30000000000000004", "0.3", KOk},
      {"1.0000000000000002", "1", KOk},
      {"1e14", "100000000000000", KOk},  // E = 15: still positional
      {"1.5e15", "1.5E15", KOk},
      {"1.5e-4", "0.00015", KOk},  // E = -3
      {"1.5e-5", "1.5E-5", KOk},   // E = -4
      {"-1.5e-5", "-1.5E-5", KOk},
      {"1e100", "1E100", KOk},
      {"1.25e-100", "1.25E-100", KOk},
      {"123.456", "123.456", KOk},
      {"0.000123456789012345678", "0.000123456789012346", KOk},
  };
  for (const auto& c : cases) Check(c, ".");
}

TEST(NumberText, RoundsTo18DigitsHalfEvenThenCutsTo15HalfUp) {
  const TNumberCase cases[] = {
      // The 18-digit step makes the 16th digit a 5; rounding straight to 15 would not round up.
      {"781.5413624597835", "781.541362459784", KOk},
      {"456.2472387997895", "456.24723879979", KOk},
      {"99999999999999.95", "100000000000000", KOk},
      {"123456789012345.6", "123456789012346", KOk},
      {"123456789012345.4", "123456789012345", KOk},
      {"0.1234567890123449", "0.123456789012345", KOk},
      {"1.7976931348623157e308", "1.79769313486232E308", KOk},
      {"5e-324", "4.94065645841247E-324", KOk},
  };
  for (const auto& c : cases) Check(c, ".");
}

TEST(NumberText, RangeLimits) {
  const std::string huge = "1" + std::string(400, '0') + ".0";
  const std::string tiny = "0." + std::string(400, '0') + "1";
  const TNumberCase cases[] = {
      {"1.7976931348623159e308", nullptr, KOverflow},  // rounds past the largest double
      {"-1e309", nullptr, KOverflow},
      {"1e4932", nullptr, KOverflow},
      {"1.18e4932", nullptr, KOverflow},
      {"1.19e4932", nullptr, KFloat},  // beyond the extended range
      {"1e4999", nullptr, KFloat},
      {"1e5000", nullptr, KFloat},  // exponent of 5000: cannot be read
      {"1e-5000", nullptr, KFloat},
      {"0e5000", nullptr, KFloat},
      {"1.0e+99999999999999999999", nullptr, KFloat},
      {"1e-4999", "0", KOk},
      {"-1e-400", "0", KOk},
      {"2e-324", "0", KOk},
      {huge.c_str(), nullptr, KOverflow},
      {tiny.c_str(), "0", KOk},
  };
  for (const auto& c : cases) Check(c, ".");
}

TEST(NumberText, UsesTheGivenDecimalSeparator) {
  const TNumberCase cases[] = {
      {"1.5", "1,5", KOk},
      {"0.0001", "0,0001", KOk},
      {"6.02214076e23", "6,02214076E23", KOk},
      {"100", "100", KOk},
      {"123456789012", "123456789012", KOk},
  };
  for (const auto& c : cases) Check(c, ",");
  std::string out;
  EXPECT_EQ(AppendNumberText(out, "2.5", "\xd9\xab"), KOk);  // Arabic decimal separator
  EXPECT_EQ(out,
            "2\xd9\xab"
            "5");
}

}  // namespace
