#include <unistd.h>

#include <optional>
#include <vector>

#include "package_owner.h"
#include "pipe.h"
#include "subprocess.h"

namespace {

// What program prints when asked about path, if it exits 0 within a few seconds; else empty.
std::string Asked(const std::string& program, const std::vector<std::string>& arguments) {
  if (access(program.c_str(), X_OK) != 0) return {};
  std::string error;
  // Its standard error not ours: "no path found matching pattern" is an answer here.
  TChildOptions options;
  options.PipeErrors = true;
  const std::optional<TChild> child = StartChild(program, arguments, "/", TStartWay::Direct, false,
                                                 DeadlineAfter(5000), error, options);
  if (!child) return {};
  ClosePipe(child->Input);
  ClosePipe(child->Errors);
  std::string out;
  char buffer[4096];
  const TDeadline deadline = DeadlineAfter(5000);
  for (;;) {
    const TReadSome got = ReadSome(child->Output, buffer, sizeof buffer, deadline);
    if (got.Status != TTransfer::Done || out.size() > 65536) break;
    out.append(buffer, got.Count);
  }
  ClosePipe(child->Output);
  TChildEnd end = WaitForChild(*child, 2000);
  if (!end.Ended) KillChild(*child);
  return end.Ended && end.ExitStatus == 0 ? out : std::string();
}

// A path of a merged /usr is recorded by dpkg under the name it had before: /usr/bin/bash as
// /bin/bash.
std::vector<std::string> RecordedNames(const std::string& path) {
  std::vector<std::string> names = {path};
  for (const char* merged : {"/usr/bin/", "/usr/sbin/", "/usr/lib/", "/usr/lib64/"}) {
    const std::string prefix = merged;
    if (path.rfind(prefix, 0) == 0) names.push_back(prefix.substr(4) + path.substr(prefix.size()));
  }
  return names;
}

}  // namespace

std::string PackageOwning(const std::string& path) {
  // dpkg where it is the system's package manager; rpm only where it keeps a database of the
  // system's (else it makes one in the home folder).
  if (access("/usr/bin/dpkg-query", X_OK) == 0) {
    for (const std::string& name : RecordedNames(path)) {
      // "package: /path", or "package1, package2: /path" for a shared folder.
      const std::string dpkg = Asked("/usr/bin/dpkg-query", {"-S", name});
      if (const std::size_t colon = dpkg.find(": "); colon != std::string::npos) {
        return dpkg.substr(0, colon);
      }
    }
    return {};
  }
  if (access("/usr/lib/sysimage/rpm", F_OK) != 0 && access("/var/lib/rpm", F_OK) != 0) return {};
  std::string rpm = Asked("/usr/bin/rpm", {"-qf", "--queryformat", "%{NAME}", path});
  return rpm.find('\n') == std::string::npos ? rpm : std::string();
}
