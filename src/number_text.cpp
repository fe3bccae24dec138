#include "number_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The leading digits of the largest extended-precision value (1.18973...E4932): literals
// beyond it cannot be read at all, those below it but above the largest double overflow.
constexpr std::string_view KExtendedMaxDigits = "118973149535723176502126385303097021";
constexpr std::int64_t KExtendedMaxExponent = 4933;  // as 0.d1d2... x 10^E
constexpr std::int64_t KExponentLimit = 5000;

TErrorCode AppendInteger(std::string& out, std::string_view literal) {
  if (literal.find_first_of("eE") != std::string_view::npos) return TErrorCode::InvalidInteger;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), value);
  if (ec != std::errc() || end != literal.data() + literal.size()) {
    return TErrorCode::InvalidInteger;
  }
  char buffer[24];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, written.ptr);
  return TErrorCode::None;
}

// The literal as 0.d1d2... x 10^exponent; significant is empty for a zero.
struct TDecimalShape {
  std::string significant;  // digits from the first non-zero one, trailing zeros dropped
  std::int64_t exponent;
  bool exponentTooLarge;  // the written exponent is 5000 or more in magnitude
};

TDecimalShape ShapeOf(std::string_view literal) {
  TDecimalShape shape{{}, 0, false};
  std::size_t i = literal[0] == '-' ? 1 : 0;
  const std::size_t intBegin = i;
  while (i < literal.size() && IsDigit(literal[i])) ++i;
  const std::string_view intDigits = literal.substr(intBegin, i - intBegin);
  std::string_view fracDigits;
  if (i < literal.size() && literal[i] == '.') {
    const std::size_t fracBegin = ++i;
    while (i < literal.size() && IsDigit(literal[i])) ++i;
    fracDigits = literal.substr(fracBegin, i - fracBegin);
  }
  std::int64_t written = 0;
  if (i < literal.size()) {  // the exponent
    ++i;
    bool negative = false;
    if (literal[i] == '+' || literal[i] == '-') negative = literal[i++] == '-';
    for (; i < literal.size(); ++i) {
      written = written * 10 + (literal[i] - '0');
      if (written >= KExponentLimit) {
        shape.exponentTooLarge = true;
        return shape;
      }
    }
    if (negative) written = -written;
  }

  const std::size_t limit = KExtendedMaxDigits.size() + 1;  // enough to compare with the limit
  std::size_t first = intDigits.find_first_not_of('0');
  if (first != std::string_view::npos) {
    shape.exponent = std::int64_t(intDigits.size() - first) + written;
    shape.significant = intDigits.substr(first, limit);
    if (shape.significant.size() < limit) {
      shape.significant += fracDigits.substr(0, limit - shape.significant.size());
    }
  } else if ((first = fracDigits.find_first_not_of('0')) != std::string_view::npos) {
    shape.exponent = -std::int64_t(first) + written;
    shape.significant = fracDigits.substr(first, limit);
  }
  while (!shape.significant.empty() && shape.significant.back() == '0')
    shape.significant.pop_back();
  return shape;
}

bool BeyondExtended(const TDecimalShape& shape) {
  if (shape.exponent != KExtendedMaxExponent) return shape.exponent > KExtendedMaxExponent;
  return shape.significant > KExtendedMaxDigits;
}

// Cuts 18 significant digits to 15, adding one to the 15th when the 16th is 5 or more (which may
// carry into the exponent), then drops trailing zeros; the number of digits left.
int CutTo15Digits(char (&digits)[18], int& exponent) {
  if (digits[15] >= '5') {
    int k = 14;
    while (k >= 0 && digits[k] == '9') digits[k--] = '0';
    if (k >= 0) {
      ++digits[k];
    } else {
      digits[0] = '1';
      ++exponent;
    }
  }
  int count = 15;
  while (count > 1 && digits[count - 1] == '0') --count;
  return count;
}

void AppendGeneral(std::string& out, double value, std::string_view separator) {
  // 18 significant digits, rounded half-even on the exact binary value.
  char buffer[32];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                     std::chars_format::scientific, 17);
  char digits[18];
  digits[0] = buffer[0];
  for (int k = 1; k < 18; ++k) digits[k] = buffer[k + 1];
  const char* exponentText = buffer + 20;  // after "d.ddddddddddddddddde"
  if (*exponentText == '+') ++exponentText;
  int exponent = 0;
  std::from_chars(exponentText, written.ptr, exponent);
  exponent += 1;

  const int count = CutTo15Digits(digits, exponent);

  if (value < 0) out += '-';
  if (exponent >= 1 && exponent <= 15) {
    for (int k = 0; k < exponent; ++k) out += k < count ? digits[k] : '0';
    if (count > exponent) {
      out += separator;
      out.append(digits + exponent, std::size_t(count - exponent));
    }
  } else if (exponent >= -3 && exponent <= 0) {
    out += '0';
    out += separator;
    out.append(std::size_t(-exponent), '0');
    out.append(digits, std::size_t(count));
  } else {
    out += digits[0];
    if (count > 1) {
      out += separator;
      out.append(digits + 1, std::size_t(count - 1));
    }
    out += 'E';
    char text[8];
    const auto e = std::to_chars(text, text + sizeof text, exponent - 1);
    out.append(text, e.ptr);
  }
}

}  // namespace

TErrorCode AppendNumberText(std::string& out, std::string_view literal,
                            std::string_view separator) {
  if (literal.size() >= 12 && literal.find('.') == std::string_view::npos) {
    return AppendInteger(out, literal);
  }
  const TDecimalShape shape = ShapeOf(literal);
  if (shape.exponentTooLarge) return TErrorCode::InvalidFloat;
  if (shape.significant.empty()) {
    out += '0';
    return TErrorCode::None;
  }
  if (BeyondExtended(shape)) return TErrorCode::InvalidFloat;
  double value = 0;
  const auto [end, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), value);
  if (ec == std::errc::result_out_of_range) {
    if (shape.exponent > 0) return TErrorCode::FloatOverflow;
    value = 0;  // below the smallest double
  } else if (ec != std::errc() || end != literal.data() + literal.size()) {
    return TErrorCode::InvalidFloat;
  }
  if (value == 0) {
    out += '0';
    return TErrorCode::None;
  }
  AppendGeneral(out, value, separator);
  return TErrorCode::None;
}
