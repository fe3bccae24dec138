#include "format_settings.h"

#include "platform.h"

namespace {

std::string& Separator() {
  static std::string separator = ".";
  return separator;
}

}  // namespace

void LoadFormatSettings() {
  Separator() = UserDecimalSeparator();
}

const std::string& DecimalSeparator() {
  return Separator();
}
