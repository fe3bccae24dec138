#include <iostream>

#include "tap.h"

// The recorder needs what Windows' browsers do not give a host (recorder.h): no tapping there.
static int NotHere() {
  std::cerr << "nm-client: --tap and --untap are not available on Windows\n";
  return 2;
}

int TapHost(const TTapOptions&) {
  return NotHere();
}

int UntapHost(const TTapOptions&) {
  return NotHere();
}

std::string TapNote(const std::string&) {
  return {};
}
