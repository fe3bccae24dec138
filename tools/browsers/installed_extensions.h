#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host_manifest.h"

// Which extensions are installed in a browser's profiles, read from the files the browser keeps
// there: for Chromium-family browsers a user-data folder ("Local State", then "Default",
// "Profile 1", ... with "Preferences" and "Secure Preferences"), for Firefox a profiles root
// (profiles.ini, then each profile's extensions.json).

struct TInstalledExtension {
  std::string Id;
  std::string Name;           // empty when neither the browser's files nor the manifest say
  std::string ProfileName;    // as the browser shows it; the folder's name where none is stored
  std::string ProfileFolder;  // the profile's folder
  std::string Location;       // as the browser stores it: Chromium's number, Firefox's name
  std::string Path;           // where its files are, as stored (Chromium: may be relative)
  bool Unpacked = false;      // loaded from a folder for development, or a temporary add-on
  bool Disabled = false;
};

struct TExtensionListing {
  std::vector<TInstalledExtension> Extensions;
  std::vector<std::string> Notes;  // what could not be read, and why
};

// folder/name, with this system's separator.
std::string JoinedPath(const std::string& folder, std::string_view name);

// One profile of a browser's.
struct TBrowserProfile {
  std::string Name;
  std::string Folder;
};

// The profiles that Chromium's "Local State" names in profile.info_cache, in its order, with
// folders under dataFolder; none if it names none.
std::vector<TBrowserProfile> ChromiumProfiles(std::string_view localState,
                                              const std::string& dataFolder,
                                              std::vector<std::string>& notes);

// The extensions of one Chromium profile from its "Preferences" and "Secure Preferences" (either
// may be empty), whose extensions.settings are merged, the latter's fields first; built-in
// (component) extensions are left out. Name is the stored manifest's, as written.
TExtensionListing ChromiumExtensions(std::string_view preferences,
                                     std::string_view securePreferences,
                                     const TBrowserProfile& profile);

// The profiles that Firefox's profiles.ini lists, with relative paths under root.
std::vector<TBrowserProfile> FirefoxProfiles(std::string_view profilesIni, const std::string& root);

// The extensions of one Firefox profile from its extensions.json; themes, dictionaries and the
// browser's own add-ons are left out.
TExtensionListing FirefoxExtensions(std::string_view extensionsJson,
                                    const TBrowserProfile& profile);

// The "name" of an extension's manifest.json, and its "default_locale"; empty where missing.
struct TManifestName {
  std::string Name;
  std::string DefaultLocale;
};
TManifestName ManifestName(std::string_view manifestJson);

// The message that a name such as "__MSG_appName__" stands for in the text of a messages.json
// (message names match whatever their case), or the name itself when it is no such reference
// or the message is missing.
std::string LocalizedName(const std::string& name, std::string_view messagesJson);

// Reads every profile in dataFolder of a browser of family, as above. Chromium: the profiles
// "Local State" names, else every folder beneath holding a "Preferences" file; names missing from
// the browser's files are taken from the extension's own manifest.json (and _locales). Firefox:
// the profiles profiles.ini lists, or dataFolder itself when it is a profile. A folder or file
// that cannot be read or parsed is a note, not a failure.
TExtensionListing InstalledExtensions(TBrowserFamily family, const std::string& dataFolder);

// The lines --check prints under a browser's verdict about the extensions a manifest allows
// (allowedIds: IDs, or Chromium origins "chrome-extension://<id>/"). For each allowed extension
// installed in a profile of dataFolder "allowed and installed: <id> (<name>) in profile
// <profile name> (<folder name>)", with ", disabled" where it is; when none is, one line
// "warning: none of the allowed extensions is installed in <dataFolder>; " and either
// "unpacked extensions there: <id> (<name>) in <profile>, ..." or "no extension is installed
// there" (the same with "no unpacked extension is installed there" where packed ones are); then
// "note: ..." for each profile or file that could not be read.
std::vector<std::string> ExtensionReport(TBrowserFamily family, const std::string& dataFolder,
                                         const std::vector<std::string>& allowedIds);
