#include "installed_extensions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct TFile {
  std::string Path;  // under the case's folder, with /
  std::string Text;  // "<root>" stands for the case's folder
};

// As a file's text: a sparse file of 3 GiB, made without writing it.
const std::string KHuge = "(3 GiB)";

struct TCase {
  const char* What;
  TBrowserFamily Family;
  std::vector<TFile> Files;
  std::vector<std::string> Allowed;
  std::vector<std::string> Lines;  // "<root>": the case's folder, "|": this system's separator
};

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

// Chromium's settings of one extension, as extensions.settings holds them.
std::string Settings(const std::string& id, const std::string& fields) {
  return R"({"extensions": {"settings": {")" + id + R"(": {)" + fields + "}}}}";
}

const std::string KLocalState =
    R"({"profile": {"info_cache": {"Default": {"name": "Person 1"},
                                   "Profile 1": {"name": "Work"}}}})";
const std::string KFirefoxIni =
    "[General]\r\nStartWithLastProfile=1\r\n\r\n[Profile1]\r\nName=dev\r\nIsRelative=1\r\n"
    "Path=Profiles/ab.dev\r\n\r\n[Profile0]\r\nName=default-release\r\nIsRelative=0\r\n"
    "Path=<root>/elsewhere/cd.default-release\r\n\r\n[InstallABCD]\r\nDefault=Profiles/ab.dev\r\n";

const TCase KCases[] = {
    {"allowed one in a second profile, settings merged from both files",
     TBrowserFamily::Chromium,
     {{"Local State", KLocalState},
      {"Default/Preferences", Settings("bbbb", R"("location": 1, "manifest": {"name": "Other"})")},
      {"Profile 1/Preferences", Settings("aaaa", R"("disable_reasons": [])")},
      {"Profile 1/Secure Preferences",
       Settings("aaaa", R"("location": 1, "path": "aaaa/1.0_0", "manifest": {"name": "Echo"})")}},
     {"chrome-extension://aaaa/"},
     {"allowed and installed: aaaa (Echo) in profile Work (Profile 1)"}},
    {"none allowed: unpacked ones named from their folders, built-in ones left out",
     TBrowserFamily::Chromium,
     {{"Default/Preferences",
       R"({"extensions": {"settings": {
           "dddd": {"location": 4, "path": "<root>/dev"},
           "eeee": {"location": 8, "path": "<root>/plain", "manifest": {"name": "Plain"}},
           "ffff": {"location": 5, "path": "pdf", "manifest": {"name": "PDF Viewer"}},
           "gggg": {"location": 4, "path": "<root>/gone"}}}})"},
      {"dev/manifest.json", R"({"name": "__MSG_AppName__", "default_locale": "en_GB"})"},
      {"dev/_locales/en_GB/messages.json", R"({"appname": {"message": "Dev \u00e9cho"}})"}},
     {"zzzz"},
     {"warning: none of the allowed extensions is installed in <root>; unpacked extensions "
      "there: dddd (Dev \xc3\xa9"
      "cho) in Default (Default), eeee (Plain) in Default (Default), "
      "gggg in Default (Default)"}},
    {"disabled by reason or by the older state; a profile that is not valid JSON skipped",
     TBrowserFamily::Chromium,
     {{"Local State", KLocalState},
      {"Default/Preferences",
       R"({"extensions": {"settings": {"aaaa": {"location": 1, "disable_reasons": [1]},
                                       "bbbb": {"location": 1, "state": 0},
                                       "cccc": {"location": 1, "disable_reasons": 0}}}})"},
      {"Profile 1/Preferences", R"({"extensions": {"settings": {,}}})"}},
     {"aaaa", "bbbb", "cccc"},
     {"allowed and installed: aaaa in profile Person 1 (Default), disabled",
      "allowed and installed: bbbb in profile Person 1 (Default), disabled",
      "allowed and installed: cccc in profile Person 1 (Default)",
      "note: <root>|Profile 1|Preferences: not valid JSON; skipped"}},
    {"only packed ones there",
     TBrowserFamily::Chromium,
     {{"Default/Preferences", Settings("bbbb", R"("location": 1, "path": "bbbb/1_0")")}},
     {"aaaa"},
     {"warning: none of the allowed extensions is installed in <root>; no unpacked extension is "
      "installed there"}},
    {"Firefox: the allowed one in an absolute profile",
     TBrowserFamily::Firefox,
     {{"profiles.ini", KFirefoxIni},
      {"elsewhere/cd.default-release/extensions.json",
       R"({"schemaVersion": 37, "addons": [{"id": "echo@example.org", "location": "app-profile",
           "path": "/p/echo@example.org.xpi", "active": true, "userDisabled": false,
           "type": "extension", "defaultLocale": {"name": "Echo"}}]})"}},
     {"echo@example.org"},
     {"allowed and installed: echo@example.org (Echo) in profile default-release "
      "(cd.default-release)"}},
    {"Firefox: a temporary add-on and one from a folder; themes and built-in ones left out",
     TBrowserFamily::Firefox,
     {{"profiles.ini", KFirefoxIni},
      {"Profiles/ab.dev/extensions.json",
       R"({"addons": [
           {"id": "tmp@example.org", "location": "app-temporary", "type": "extension",
            "path": "/src/tmp", "defaultLocale": {"name": "Tmp"}, "active": true},
           {"id": "folder@example.org", "location": "app-profile", "type": "extension",
            "path": "/profile/extensions/folder@example.org", "userDisabled": true},
           {"id": "theme@mozilla.org", "location": "app-builtin", "type": "theme"},
           {"id": "newtab@mozilla.org", "location": "app-builtin-addons", "type": "extension"}]})"}},
     {"echo@example.org"},
     {"warning: none of the allowed extensions is installed in <root>; unpacked extensions "
      "there: tmp@example.org (Tmp) in dev (ab.dev), folder@example.org in dev (ab.dev)"}},
    {"Firefox: an extensions.json that is not valid JSON",
     TBrowserFamily::Firefox,
     {{"profiles.ini", "[Profile0]\nName=p\nIsRelative=1\nPath=p\n"},
      {"p/extensions.json", "{\"addons\": [}"}},
     {"echo@example.org"},
     {"warning: none of the allowed extensions is installed in <root>; no extension is "
      "installed there",
      "note: <root>|p|extensions.json: not valid JSON; skipped"}},
    {"files far larger than any a browser writes: noted and skipped, not read whole",
     TBrowserFamily::Chromium,
     {{"Default/Preferences", KHuge}},
     {"aaaa"},
     {"warning: none of the allowed extensions is installed in <root>; no extension is "
      "installed there",
      "note: <root>|Default|Preferences: larger than 16 MiB; skipped",
      "note: <root>|Default: no Preferences file"}},
    {"Firefox: a profiles.ini far larger than any Firefox writes",
     TBrowserFamily::Firefox,
     {{"profiles.ini", KHuge}},
     {"echo@example.org"},
     {"warning: none of the allowed extensions is installed in <root>; no extension is "
      "installed there",
      "note: <root>|profiles.ini: larger than 16 MiB; skipped", "note: <root>: no profiles.ini"}},
    {"a missing folder",
     TBrowserFamily::Chromium,
     {},
     {"aaaa"},
     {"warning: none of the allowed extensions is installed in <root>; no extension is "
      "installed there",
      "note: <root>: no such folder"}},
};

class InstalledExtensions : public ::testing::Test {
 protected:
  void SetUp() override {
    FRoot = fs::temp_directory_path() /
            ("installed-extensions-" +
             std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(FRoot);
  }
  void TearDown() override { fs::remove_all(FRoot); }

  fs::path FRoot;
};

TEST_F(InstalledExtensions, ReportsWhatTheProfilesHold) {
  int index = 0;
  for (const TCase& test : KCases) {
    const fs::path root = FRoot / std::to_string(index++);
    // Forward slashes, which need no escaping in the fixtures' JSON on Windows either.
    const std::string rootText = root.generic_string();
    for (const TFile& file : test.Files) {
      const fs::path path = root / file.Path;
      fs::create_directories(path.parent_path());
      std::ofstream(path, std::ios::binary) << Replaced(file.Text, "<root>", rootText);
      if (file.Text == KHuge) fs::resize_file(path, std::uintmax_t(3) << 30);  // sparse
    }
    std::vector<std::string> expected;
    for (const std::string& line : test.Lines) {
      expected.push_back(
          Replaced(Replaced(line, "|", JoinedPath("a", "").substr(1)), "<root>", rootText));
    }
    EXPECT_EQ(ExtensionReport(test.Family, rootText, test.Allowed), expected) << test.What;
  }
}

TEST(LocalizedName, ResolvesOnlyAReferenceToAMessageThatExists) {
  const std::string messages = R"({"AppName": {"message": "Echo"}, "other": {}})";
  const std::pair<const char*, const char*> cases[] = {
      {"__MSG_appname__", "Echo"},        {"__MSG_missing__", "__MSG_missing__"},
      {"__MSG_other__", "__MSG_other__"}, {"Plain __MSG_", "Plain __MSG_"},
      {"__MSG___", "__MSG___"},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(LocalizedName(name, messages), expected);
  EXPECT_EQ(LocalizedName("__MSG_appname__", "not json"), "__MSG_appname__");
}

}  // namespace
