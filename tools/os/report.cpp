#include "report.h"

#include <iostream>

int Report(const std::string& message, int status) {
  std::cerr << "nm-client: " << message << "\n";
  return status;
}
