// list-extensions chromium|firefox FOLDER [ALLOWED-ID...]: with IDs, the lines the check prints
// about them; without, every extension found, one per line, fields separated by tabs (ID, name,
// profile name, profile folder, location, "unpacked" or "packed", "disabled" or "enabled"), then
// the notes. For the tests against real browsers' profiles.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "installed_extensions.h"

namespace {

std::optional<TBrowserFamily> FamilyNamed(const std::string& name) {
  if (name == "chromium") return TBrowserFamily::Chromium;
  if (name == "firefox") return TBrowserFamily::Firefox;
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const auto family = arguments.size() >= 2 ? FamilyNamed(arguments[0]) : std::nullopt;
  if (!family) {
    std::fputs("usage: list-extensions chromium|firefox FOLDER [ALLOWED-ID...]\n", stderr);
    return 2;
  }
  if (arguments.size() > 2) {
    const std::vector<std::string> allowed(arguments.begin() + 2, arguments.end());
    for (const std::string& line : ExtensionReport(*family, arguments[1], allowed)) {
      std::printf("%s\n", line.c_str());
    }
    return 0;
  }
  const TExtensionListing listing = InstalledExtensions(*family, arguments[1]);
  for (const TInstalledExtension& e : listing.Extensions) {
    std::printf("%s\t%s\t%s\t%s\t%s\t%s\t%s\n", e.Id.c_str(), e.Name.c_str(), e.ProfileName.c_str(),
                e.ProfileFolder.c_str(), e.Location.c_str(), e.Unpacked ? "unpacked" : "packed",
                e.Disabled ? "disabled" : "enabled");
  }
  for (const std::string& note : listing.Notes) std::printf("note: %s\n", note.c_str());
  return 0;
}
