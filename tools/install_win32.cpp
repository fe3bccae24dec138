#include <iostream>

#include "install.h"

namespace {

int ThePackageDoesIt() {
  std::cerr << "nm-client: on Windows, echo-host.msi installs the host and registers it for "
               "each browser; nm-client --check says where each browser finds it\n";
  return 2;
}

}  // namespace

int InstallHost(const TInstallOptions&) {
  return ThePackageDoesIt();
}

int UninstallHost(const TInstallOptions&) {
  return ThePackageDoesIt();
}

int LocateHost(const TInstallOptions&) {
  return ThePackageDoesIt();
}
