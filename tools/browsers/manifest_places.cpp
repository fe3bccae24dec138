#include "manifest_places.h"

#include <string_view>

namespace {

// Where a Flatpak app's own files are, under the user's home.
constexpr std::string_view KAppFolder = "/.var/app/";

}  // namespace

TLocated Locate(const std::string& name, const std::string& browser, const std::string& scope,
                const TLookup& lookup) {
  std::string error;
  const std::vector<TManifestPlace> places = ManifestPlaces(name, browser, scope, lookup, error);
  if (!error.empty()) return {{}, error};
  std::string looked;
  for (const TManifestPlace& place : places) {
    if (!place.File.empty()) return {place, {}};
    looked += "\n  " + place.Where;
  }
  return {{}, "no manifest for " + name + " where " + browser + " looks:" + looked};
}

std::optional<std::string> FlatpakAppOf(const std::string& manifestFile) {
  const std::size_t at = manifestFile.find(KAppFolder);
  if (at == std::string::npos) return std::nullopt;
  const std::size_t begin = at + KAppFolder.size();
  const std::size_t end = manifestFile.find('/', begin);
  if (end == std::string::npos || end == begin) return std::nullopt;
  return manifestFile.substr(begin, end - begin);
}
