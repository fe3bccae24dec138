#include "this_system.h"

TSystem ThisSystem() {
  return TSystem::Windows;
}
