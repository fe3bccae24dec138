#include "this_system.h"

TSystem ThisSystem() {
  return TSystem::Posix;
}

TBrowserOs ThisBrowserOs() {
  return TBrowserOs::Linux;
}
