#include "tap.h"

#include <filesystem>
#include <iostream>

#include "manifest_places.h"
#include "refused.h"
#include "report.h"
#include "safe_file.h"
#include "session_log.h"
#include "tap_files.h"
#include "tap_wrapper.h"
#include "this_system.h"

namespace {

// What every wrapper the tap writes says of itself (tap_wrapper_*.cpp).
constexpr const char* KWrapperMark = "Written by nm-client --tap";

// The manifest again, its "path" the wrapper's: the fields a browser reads, as it read them.
std::string TappedManifest(const THostManifest& manifest, TBrowserFamily family,
                           const std::string& wrapper) {
  std::string text = "{\n  \"name\": " + JSONText(manifest.Name) + ",\n";
  if (manifest.HasDescription)
    text += "  \"description\": " + JSONText(manifest.Description) + ",\n";
  text += "  \"path\": " + JSONText(wrapper) + ",\n  \"type\": " + JSONText(manifest.Type);
  const bool firefox = family == TBrowserFamily::Firefox;
  text += firefox ? ",\n  \"allowed_extensions\": [" : ",\n  \"allowed_origins\": [";
  const std::vector<std::string>& ids =
      firefox ? manifest.AllowedExtensions : manifest.AllowedOrigins;
  for (std::size_t i = 0; i < ids.size(); ++i) text += (i ? ", " : "") + JSONText(ids[i]);
  return text + "]\n}\n";
}

// The manifest that the browser uses, and its folder, opened.
struct TPlace {
  std::string File;
  std::string Scope;
  TBrowserFamily Family = TBrowserFamily::Chromium;
  std::unique_ptr<TSafeFolder> Folder;
};

TPlace Find(const TTapOptions& options) {
  const TLocated located =
      Locate(options.Name, options.Browser, options.Scope, TLookup{{}, options.UserDataDir, {}});
  if (!located.Problem.empty()) throw ERefused{located.Problem};
  TPlace place{located.Place.File, located.Place.Scope, located.Place.Family, nullptr};
  std::string error;
  const std::string folder = ParentFolder(place.File, ThisSystem());
  if (const std::string why = TSafeFolder::WhyNotWritable(folder); !why.empty())
    throw ERefused{why};
  place.Folder = TSafeFolder::Open(folder, false, error);
  if (!place.Folder) throw ERefused{error};
  return place;
}

std::string Read(const TPlace& place, const std::string& name) {
  std::string error;
  const std::optional<std::string> text = place.Folder->ReadFile(name, error);
  if (!text && !error.empty()) throw ERefused{error};
  return text.value_or(std::string());
}

std::string LogFor(const TTapOptions& options, const TPlace& place) {
  if (!options.LogFile.empty()) return std::filesystem::absolute(options.LogFile).string();
  if (place.Scope == "system") {
    throw ERefused{
        "a system manifest's folder is root's, where users' browsers cannot write: "
        "give --log FILE"};
  }
  return InFolder(place.Folder->Path(), Stem(place.File) + ".tap.log");
}

void Tap(const TTapOptions& options) {
  const TPlace place = Find(options);
  // Its wrapper would run inside the sandbox, where nm-client is not: the host would not start.
  if (const std::optional<std::string> app = FlatpakAppOf(place.File)) {
    throw ERefused{
        place.File + " is not tapped: the Flatpak " + *app +
        " starts the manifest's program inside its sandbox, where nm-client cannot "
        "run, so the host would no longer start. To record it, run the recorder "
        "outside: in the wrapper that the manifest names, put nm-client's full path with "
        "--record --log FILE -- before the host on its flatpak-spawn --host line"};
  }
  const std::string original = Read(place, FileName(place.File, ThisSystem()));
  THostManifest manifest;
  if (const std::string problem = ReadHostManifest(original, place.Family, manifest).Text;
      !problem.empty()) {
    throw ERefused{place.File + ": " + problem};
  }
  const std::string recorder = RecorderProgram();
  if (recorder.empty()) throw ERefused{"nm-client cannot tell where its own program is"};
  // Every user's browser would run it, as --install requires of a system host.
  if (const std::string why = WhyNotRootsAlone(recorder); place.Scope == "system" && !why.empty())
    throw ERefused{"a system manifest would start the recorder, which must be root's alone: " +
                   why};
  const std::string log = LogFor(options, place);
  const std::string wrapper = InFolder(place.Folder->Path(), WrapperName(place.File));
  const std::string host = HostProgram(manifest, place.File, place.Family, ThisSystem());
  const std::string again = place.File + " is tapped already (nm-client --untap " + options.Name +
                            " --browser " + options.Browser + " puts it back)";
  if (host == wrapper) throw ERefused{again};
  std::string error;
  // The manifest's own mode, kept on every file that stands for it: who may read it is its
  // owner's choice.
  const unsigned mode = place.Folder->ModeOf(FileName(place.File, ThisSystem())).value_or(0644);
  // Created, never replaced: a second tap finds it and changes nothing.
  if (!place.Folder->WriteNewFile(KeptName(place.File), original, mode, error)) {
    if (!Read(place, KeptName(place.File)).empty()) throw ERefused{again};
    throw ERefused{error};
  }
  const std::string wrapperText = WrapperText(recorder, log, host, error);
  std::string named;  // the wrapper's path in the manifest, as the browser can start it
  // A file of that name is someone else's: neither replaced nor, below, removed.
  if (!wrapperText.empty() &&
      !place.Folder->WriteNewFile(WrapperName(place.File), wrapperText, 0755, error)) {
    std::string unused;
    place.Folder->RemoveFile(KeptName(place.File), unused);
    throw ERefused{place.File + " is not tapped: " + wrapper +
                   " is there already, and is not nm-client's to replace (" + error + ")"};
  }
  if (wrapperText.empty() ||
      (named = WrapperPathFor(wrapper, place.File, place.Family, error)).empty() ||
      !place.Folder->WriteFile(FileName(place.File, ThisSystem()),
                               TappedManifest(manifest, place.Family, named), mode, error)) {
    std::string unused;
    place.Folder->RemoveFile(WrapperName(place.File), unused);
    place.Folder->RemoveFile(KeptName(place.File), unused);
    throw ERefused{error};
  }
  std::cout << "tapped " << place.File << ": it starts " << named << ", which records to " << log
            << std::endl;
}

// Refuses, changing nothing, where the manifest no longer starts the tap's wrapper: something
// installed it anew since, and the manifest kept from before the tap would undo that.
void CheckStillTapped(const TPlace& place) {
  const std::string wrapper = InFolder(place.Folder->Path(), WrapperName(place.File));
  THostManifest manifest;
  std::string error;
  const bool read =
      ReadHostManifest(Read(place, FileName(place.File, ThisSystem())), place.Family, manifest)
          .Text.empty();
  const std::string host =
      read ? HostProgram(manifest, place.File, place.Family, ThisSystem()) : "";
  if (host == wrapper || host == WrapperPathFor(wrapper, place.File, place.Family, error)) return;
  throw ERefused{place.File + " was changed since it was tapped: it no longer starts " + wrapper +
                 ". It is left as it is; the manifest from before the tap is " +
                 InFolder(place.Folder->Path(), KeptName(place.File)) +
                 " (remove that and the wrapper once they are not wanted)"};
}

void Untap(const TTapOptions& options) {
  const TPlace place = Find(options);
  std::string error;
  const std::optional<std::string> original = place.Folder->ReadFile(KeptName(place.File), error);
  if (!original) {
    throw ERefused{error.empty() ? place.File + " is not tapped: there is no " +
                                       KeptName(place.File) + " beside it"
                                 : error};
  }
  CheckStillTapped(place);
  const unsigned mode = place.Folder->ModeOf(KeptName(place.File)).value_or(0644);
  if (!place.Folder->WriteFile(FileName(place.File, ThisSystem()), *original, mode, error))
    throw ERefused{error};
  // The wrapper goes only if it is still the one the tap wrote.
  const std::string wrapperText = Read(place, WrapperName(place.File));
  if ((wrapperText.find(KWrapperMark) != std::string::npos &&
       !place.Folder->RemoveFile(WrapperName(place.File), error)) ||
      !place.Folder->RemoveFile(KeptName(place.File), error)) {
    throw ERefused{error};
  }
  std::cout << "untapped " << place.File << std::endl;
}

int Run(void (*action)(const TTapOptions&), const TTapOptions& options) {
  try {
    action(options);
    return 0;
  } catch (const ERefused& refused) {
    return Report(refused.what());
  }
}

}  // namespace

int TapHost(const TTapOptions& options) {
  return Run(Tap, options);
}

int UntapHost(const TTapOptions& options) {
  return Run(Untap, options);
}
