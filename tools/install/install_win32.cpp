#include <iostream>

#include "install.h"
#include "report.h"

namespace {

int ThePackageDoesIt() {
  return Report(
      "on Windows, echo-host.msi installs the host and registers it for each browser; "
      "nm-client --check says where each browser finds it");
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
