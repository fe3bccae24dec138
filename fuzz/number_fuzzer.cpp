// Any number literal through the number rule, against a slow reference built here from exact
// decimal arithmetic: the C library's correctly rounded strtod for the nearest double, then
// the double's exact decimal expansion with big integers, rounded by the rule.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "json_reader.h"
#include "number_text.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

// A non-negative integer in base 10^9, least significant limb first.
class TBigInteger {
 public:
  explicit TBigInteger(std::uint64_t value) {
    do {
      FLimbs.push_back(std::uint32_t(value % KBase));
      value /= KBase;
    } while (value != 0);
  }
  void Multiply(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (auto& limb : FLimbs) {
      const std::uint64_t product = std::uint64_t(limb) * factor + carry;
      limb = std::uint32_t(product % KBase);
      carry = product / KBase;
    }
    while (carry != 0) {
      FLimbs.push_back(std::uint32_t(carry % KBase));
      carry /= KBase;
    }
  }
  // this - other, for other <= this.
  void Subtract(const TBigInteger& other) {
    std::int64_t borrow = 0;
    for (std::size_t i = 0; i < FLimbs.size(); ++i) {
      std::int64_t d = std::int64_t(FLimbs[i]) - borrow -
                       (i < other.FLimbs.size() ? std::int64_t(other.FLimbs[i]) : 0);
      borrow = d < 0 ? 1 : 0;
      if (d < 0) d += std::int64_t(KBase);
      FLimbs[i] = std::uint32_t(d);
    }
    while (FLimbs.size() > 1 && FLimbs.back() == 0) FLimbs.pop_back();
  }
  std::string Decimal() const {
    std::string text = std::to_string(FLimbs.back());
    for (std::size_t i = FLimbs.size() - 1; i-- > 0;) {
      const std::string limb = std::to_string(FLimbs[i]);
      text += std::string(9 - limb.size(), '0') + limb;
    }
    return text;
  }

 private:
  static constexpr std::uint64_t KBase = 1'000'000'000;
  std::vector<std::uint32_t> FLimbs;
};

// A positive value as 0.Digits x 10^Exponent, Digits without trailing zeros.
struct TDecimal {
  std::string Digits;
  long Exponent;
};

TDecimal Normalized(std::string digits, long exponent) {
  const std::size_t first = digits.find_first_not_of('0');
  exponent -= long(first);
  digits.erase(0, first);
  while (digits.back() == '0') digits.pop_back();
  return {digits, exponent};
}

// a < b for positive values.
bool Less(const TDecimal& a, const TDecimal& b) {
  if (a.Exponent != b.Exponent) return a.Exponent < b.Exponent;
  return a.Digits < b.Digits;
}

// The exact value of a positive finite double.
TDecimal ExactDecimal(double value) {
  int binaryExponent = 0;
  const double fraction = std::frexp(value, &binaryExponent);
  const auto mantissa = std::uint64_t(std::ldexp(fraction, 53));
  int shift = binaryExponent - 53;
  TBigInteger n(mantissa);
  if (shift >= 0) {
    for (; shift > 0; --shift) n.Multiply(2);
    const std::string digits = n.Decimal();
    return Normalized(digits, long(digits.size()));
  }
  // mantissa / 2^k = mantissa * 5^k / 10^k
  for (int k = shift; k < 0; ++k) n.Multiply(5);
  const std::string digits = n.Decimal();
  return Normalized(digits, long(digits.size()) + shift);
}

// (2^bits - 1) x 2^power
TDecimal MaskTimesPowerOfTwo(int bits, int power) {
  TBigInteger n(1);
  for (int k = 0; k < bits + power; ++k) n.Multiply(2);
  TBigInteger low(1);
  for (int k = 0; k < power; ++k) low.Multiply(2);
  n.Subtract(low);
  const std::string digits = n.Decimal();
  return Normalized(digits, long(digits.size()));
}

// The largest extended-precision value, (2^64 - 1) x 2^16320, and the least value that does
// not round to it, (2^65 - 1) x 2^16319. The rule's bound is "about" this: literals between
// the two may be read either as an overflow or as unreadable.
const TDecimal& ExtendedMax() {
  static const TDecimal max = MaskTimesPowerOfTwo(64, 16320);
  return max;
}
const TDecimal& ExtendedReadLimit() {
  static const TDecimal limit = MaskTimesPowerOfTwo(65, 16319);
  return limit;
}

// Adds one to the last digit, carrying; true when the carry ran out of digits.
bool Increment(std::string& digits) {
  for (std::size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return false;
    }
    digits[i] = '0';
  }
  digits.insert(digits.begin(), '1');
  digits.pop_back();
  return true;
}

// d rounded as the host rounds: to 18 digits, ties to even, then to 15, half up; trailing
// zeros dropped.
TDecimal RoundedTo15(TDecimal d) {
  if (d.Digits.size() > 18) {
    const std::string tail = d.Digits.substr(18);
    d.Digits.resize(18);
    const bool above =
        tail[0] > '5' || (tail[0] == '5' && tail.find_first_not_of('0', 1) != std::string::npos);
    const bool tie = tail[0] == '5' && !above;
    if (above || (tie && (d.Digits[17] - '0') % 2 == 1)) {
      if (Increment(d.Digits)) ++d.Exponent;
    }
  }
  d.Digits.resize(18, '0');
  const bool up = d.Digits[15] >= '5';
  d.Digits.resize(15);
  if (up && Increment(d.Digits)) ++d.Exponent;
  while (d.Digits.size() > 1 && d.Digits.back() == '0') d.Digits.pop_back();
  return d;
}

std::string Format(bool negative, const TDecimal& unrounded) {
  const TDecimal d = RoundedTo15(unrounded);
  const std::string& digits = d.Digits;
  const long e = d.Exponent;
  const long n = long(digits.size());
  std::string out = negative ? "-" : "";
  if (e >= 1 && e <= 15) {
    for (long k = 0; k < e; ++k) out += k < n ? digits[std::size_t(k)] : '0';
    if (n > e) out += "." + digits.substr(std::size_t(e));
  } else if (e >= -3 && e <= 0) {
    out += "0." + std::string(std::size_t(-e), '0') + digits;
  } else {
    out += digits.substr(0, 1);
    if (n > 1) out += "." + digits.substr(1);
    out += "E" + std::to_string(e - 1);
  }
  return out;
}

struct TOutcome {
  TErrorCode Error;
  std::string Text;
  bool MayBeInvalid = false;  // an overflow that may also be read as unreadable
};

// A long integer literal (12 digits or more, no fraction): exact, or an error past 64 bits.
TOutcome IntegerReference(const std::string& literal) {
  if (literal.find_first_of("eE") != std::string::npos) return {TErrorCode::InvalidInteger, ""};
  const bool negative = literal[0] == '-';
  const std::string digits = literal.substr(negative ? 1 : 0);  // JSON: no leading zeros
  const std::string limit = negative ? "9223372036854775808" : "9223372036854775807";
  if (digits.size() > limit.size() || (digits.size() == limit.size() && digits > limit)) {
    return {TErrorCode::InvalidInteger, ""};
  }
  return {TErrorCode::None, literal};
}

// The literal's digits and where its point falls after them (its exponent included); false if
// the exponent is beyond any the host reads.
bool Digits(const std::string& literal, std::string& digits, long& point) {
  std::size_t i = literal[0] == '-' ? 1 : 0;
  point = 0;
  for (; i < literal.size() && literal[i] != 'e' && literal[i] != 'E'; ++i) {
    if (literal[i] == '.') {
      point = long(digits.size());
      continue;
    }
    digits += literal[i];
  }
  if (literal.find('.') == std::string::npos) point = long(digits.size());
  if (i == literal.size()) return true;
  ++i;
  bool minus = false;
  if (literal[i] == '+' || literal[i] == '-') minus = literal[i++] == '-';
  long written = 0;
  for (; i < literal.size(); ++i) {
    written = written * 10 + (literal[i] - '0');
    if (written >= 5000) return false;
  }
  point += minus ? -written : written;
  return true;
}

TOutcome Reference(const std::string& literal) {
  if (literal.size() >= 12 && literal.find('.') == std::string::npos) {
    return IntegerReference(literal);
  }
  const bool negative = literal[0] == '-';
  std::string digits;
  long point = 0;
  if (!Digits(literal, digits, point)) return {TErrorCode::InvalidFloat, ""};
  if (digits.find_first_not_of('0') == std::string::npos) return {TErrorCode::None, "0"};
  const TDecimal value = Normalized(digits, point);
  if (!Less(value, ExtendedReadLimit())) return {TErrorCode::InvalidFloat, ""};
  if (Less(ExtendedMax(), value)) return {TErrorCode::FloatOverflow, "", true};

  errno = 0;
  const double nearest = std::strtod(literal.c_str(), nullptr);
  if (std::isinf(nearest)) return {TErrorCode::FloatOverflow, ""};
  if (nearest == 0) return {TErrorCode::None, "0"};
  return {TErrorCode::None, Format(negative, ExactDecimal(std::fabs(nearest)))};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 800) return 0;
  const std::string literal(reinterpret_cast<const char*>(data), size);
  const TParseResult parsed = ParseJSON(literal);
  if (parsed.Status != TParseStatus::Document || parsed.Root.Kind != TJSONKind::Number ||
      parsed.Root.Begin != 0 || parsed.Root.End != size) {
    return 0;
  }
  std::string actual;
  const TErrorCode error = AppendNumberText(actual, literal, ".");
  const TOutcome expected = Reference(literal);
  Require(error == expected.Error || (expected.MayBeInvalid && error == TErrorCode::InvalidFloat));
  if (error == TErrorCode::None) Require(actual == expected.Text);
  return 0;
}
