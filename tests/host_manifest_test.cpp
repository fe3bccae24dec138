#include "host_manifest.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "hex.h"

namespace {

constexpr const char* KId = "abcdefghijklmnopabcdefghijklmnop";
constexpr const char* KOtherId = "ponmlkjihgfedcbaponmlkjihgfedcba";

const std::string KName = R"("name": "echo_host")";
const std::string KDescription = R"("description": "d")";
const std::string KPath = R"("path": "/h/echo-host")";
const std::string KType = R"("type": "stdio")";
const std::string KOrigin = std::string("chrome-extension://") + KId + "/";

// The family's own list of who may start the host, allowing the sample IDs.
std::string Allowed(TBrowserFamily family) {
  return family == TBrowserFamily::Chromium ? R"("allowed_origins": [")" + KOrigin + R"("])"
                                            : R"("allowed_extensions": ["echo@example.org"])";
}

// text with "ALLOW" replaced by the family's list.
std::string ForFamily(std::string text, TBrowserFamily family) {
  if (const std::size_t at = text.find("ALLOW"); at != std::string::npos) {
    text.replace(at, 5, Allowed(family));
  }
  return Hex(text);
}

std::string File(TSystem system) {
  return system == TSystem::Windows ? "C:\\h\\echo_host.json" : "/h/echo_host.json";
}

// The manifest as a browser of family on system judges it, found for echo_host.
TManifestProblem Judged(const std::string& text, TBrowserFamily family, TSystem system,
                        THostManifest& manifest) {
  TManifestProblem problem = ReadHostManifest(text, family, manifest);
  if (!problem.Text.empty()) return problem;
  return ManifestProblem(manifest, File(system), "echo_host", family, system);
}

using TMessage = TBrowserMessage;
constexpr std::optional<TMessage> KNotTried = std::nullopt;

struct TVariant {
  const char* What;
  std::string Text;
  std::optional<TMessage> Chromium;
  std::optional<TMessage> Firefox;
  bool WindowsAllows = false;  // Windows takes the manifest from both
};

// Variants of a manifest, and what each browser does with each, as measured in the browsers.
std::vector<TVariant> Variants() {
  const std::string origins = R"("allowed_origins": )";
  const std::string common = KName + ", " + KDescription + ", " + KPath + ", " + KType;
  return {
      {"as installed", "{" + common + ", ALLOW}", TMessage::None, TMessage::None},
      {"comments", "{" + common + ", /* c */ ALLOW // d\n}", TMessage::None,
       TMessage::NoSuchApplication},
      {"a byte-order mark", "<ef><bb><bf>{" + common + ", ALLOW}", TMessage::None, TMessage::None},
      {"a trailing comma", "{" + common + ", ALLOW,}", TMessage::HostNotFound,
       TMessage::NoSuchApplication},
      {"no description", "{" + KName + ", " + KPath + ", " + KType + ", ALLOW}",
       TMessage::HostNotFound, TMessage::NoSuchApplication},
      {"an empty description",
       "{" + KName + R"(, "description": "", )" + KPath + ", " + KType + ", ALLOW}",
       TMessage::HostNotFound, TMessage::None},
      {"path twice, the last relative", "{" + common + R"(, "path": "echo-host", ALLOW})",
       TMessage::HostNotFound, TMessage::NoSuchApplication, true},
      {"path twice, the last absolute",
       "{" + KName + R"(, "path": "echo-host", )" + KDescription + ", " + KPath + ", " + KType +
           ", ALLOW}",
       TMessage::None, TMessage::None},
      {"no allowed origin", "{" + common + ", " + origins + "[]}", TMessage::Forbidden, KNotTried},
      {"no trailing slash",
       "{" + common + ", " + origins + R"([")" + KOrigin.substr(0, 51) + R"("]})",
       TMessage::HostNotFound, KNotTried},
      {"an origin with a path",
       "{" + common + ", " + origins + R"([")" + KOrigin + R"(page.html"]})", TMessage::None,
       KNotTried},
      {"a Firefox ID among the origins",
       "{" + common + ", " + origins + R"([")" + KOrigin + R"(", "echo@example.org"]})",
       TMessage::HostNotFound, KNotTried},
      {"a wildcard origin", "{" + common + ", " + origins + R"(["chrome-extension://*/"]})",
       TMessage::HostNotFound, KNotTried},
      {"one malformed ID",
       "{" + common + R"(, "allowed_extensions": ["echo@example.org", "echo"]})", KNotTried,
       TMessage::NoSuchApplication},
      {"no allowed extension", "{" + common + R"(, "allowed_extensions": []})", KNotTried,
       TMessage::NoSuchApplication},
      {"another name",
       R"({"name": "other_host", )" + KDescription + ", " + KPath + ", " + KType + ", ALLOW}",
       TMessage::HostNotFound, TMessage::NoSuchApplication},
      {"a relative path",
       "{" + KName + ", " + KDescription + R"(, "path": "host/echo-host", )" + KType + ", ALLOW}",
       TMessage::HostNotFound, TMessage::NoSuchApplication, true},
      {"type pipe",
       "{" + KName + ", " + KDescription + ", " + KPath + R"(, "type": "pipe", ALLOW})",
       TMessage::HostNotFound, TMessage::NoSuchApplication},
      {"an unknown key", "{" + common + R"(, "version": 2, ALLOW})", TMessage::None,
       TMessage::NoSuchApplication},
      {"half a surrogate pair in the path",
       "{" + KName + ", " + KDescription + R"(, "path": "/h/\ud83d", )" + KType + ", ALLOW}",
       TMessage::HostNotFound, TMessage::None},
      {"half a surrogate pair in a key nobody reads",
       "{" + common + R"(, "x_note": ["\udc00"], ALLOW})", TMessage::HostNotFound,
       TMessage::NoSuchApplication},
  };
}

TEST(ManifestVariants, EachBrowserTakesOrRefusesTheManifestAsItDoes) {
  for (const TVariant& v : Variants()) {
    for (const TBrowserFamily family : {TBrowserFamily::Chromium, TBrowserFamily::Firefox}) {
      const std::optional<TMessage> expected =
          family == TBrowserFamily::Chromium ? v.Chromium : v.Firefox;
      if (!expected) continue;
      for (const TSystem system : {TSystem::Posix, TSystem::Windows}) {
        THostManifest manifest;
        const TManifestProblem problem =
            Judged(ForFamily(v.Text, family), family, system, manifest);
        const TMessage wanted =
            system == TSystem::Windows && v.WindowsAllows ? TMessage::None : *expected;
        EXPECT_EQ(problem.Message, wanted)
            << v.What << (family == TBrowserFamily::Chromium ? ", Chromium" : ", Firefox")
            << (system == TSystem::Windows ? " on Windows: " : ": ") << problem.Text;
        const std::string words = std::string(BrowserMessageText(wanted)) + "\"";
        if (wanted != TMessage::None) {
          EXPECT_TRUE(problem.Text.ends_with(words)) << problem.Text;
        }
      }
    }
  }
}

TEST(ReadHostManifest, TheLastOfADuplicateKeyIsUsedAndNamedInAWarning) {
  struct TCase {
    TBrowserFamily Family;
    std::string Text;
    std::string Path;
    std::string Warning;
  };
  const TCase cases[] = {
      {TBrowserFamily::Chromium, R"({"path": "/a", "path": "/b"})", "/b",
       R"("path" is given 2 times: Chromium uses the last, "/b")"},
      {TBrowserFamily::Firefox, R"({"path": "/a", "p\u0061th": "/b", "path": "/c"})", "/c",
       R"("path" is given 3 times: Firefox uses the last, "/c")"},
      {TBrowserFamily::Chromium,
       R"({"allowed_origins": ["x"], "allowed_origins": ["chrome-extension://)" +
           std::string(KOtherId) + R"(/"]})",
       "",
       std::string(R"("allowed_origins" is given 2 times: Chromium uses the last, )") +
           R"(["chrome-extension://)" + KOtherId + R"(/"])"},
  };
  for (const TCase& c : cases) {
    THostManifest manifest;
    EXPECT_EQ(ReadHostManifest(c.Text, c.Family, manifest).Text, "") << c.Text;
    EXPECT_EQ(manifest.Path, c.Path) << c.Text;
    ASSERT_EQ(manifest.Warnings.size(), 1u) << c.Text;
    EXPECT_EQ(manifest.Warnings[0], c.Warning);
  }
}

TEST(ReadHostManifest, StringsAreDecodedWithSurrogatePairsJoined) {
  const std::pair<const char*, const char*> cases[] = {
      {R"(/h/caf\u00e9)", "/h/caf<c3><a9>"},
      {R"(/h/\ud83d\ude00)", "/h/<f0><9f><98><80>"},
      {R"(/h/\uD83D\uDE00)", "/h/<f0><9f><98><80>"},
      {"/h/<f0><9f><98><80>", "/h/<f0><9f><98><80>"},
      {R"(/h/\ude00\ud83d)", "/h/<ef><bf><bd><ef><bf><bd>"},
      {R"(\/h\\\"\t)", "/h\\\"\t"},
  };
  for (const auto& [content, decoded] : cases) {
    THostManifest manifest;
    const std::string text = Hex(std::string(R"({"path": ")") + content + "\"}");
    EXPECT_EQ(ReadHostManifest(text, TBrowserFamily::Firefox, manifest).Text, "") << content;
    EXPECT_EQ(ShowBytes(manifest.Path), ShowBytes(Hex(decoded))) << content;
  }
}

TEST(ReadHostManifest, AllowedIdsAreWhatTheBrowserComparesTheCallerWith) {
  const std::string other = std::string("chrome-extension://") + KOtherId + "/";
  struct TCase {
    TBrowserFamily Family;
    std::string Allowed;
    std::vector<std::string> Ids;
    std::size_t Warnings;
  };
  const TCase cases[] = {
      {TBrowserFamily::Chromium, R"("allowed_origins": [")" + other + R"("])", {KOtherId}, 0},
      // Chromium's patterns: the host in lower case, any path, the wildcard port.
      {TBrowserFamily::Chromium,
       R"("allowed_origins": ["chrome-extension://ABCDEFGHIJKLMNOPABCDEFGHIJKLMNOP/x/*", ")" +
           KOrigin + R"(", "chrome-extension://)" + KOtherId + R"(:*/"])",
       {KId, KOtherId},
       0},
      {TBrowserFamily::Chromium, R"("allowed_origins": ["chrome-extension://abc/"])", {}, 1},
      {TBrowserFamily::Firefox,
       R"("allowed_extensions": ["echo@example.org", "{12345678-abcd-ABCD-1234-123456789abc}"])",
       {"echo@example.org", "{12345678-abcd-ABCD-1234-123456789abc}"},
       0},
  };
  for (const TCase& c : cases) {
    THostManifest manifest;
    EXPECT_EQ(ReadHostManifest("{" + c.Allowed + "}", c.Family, manifest).Text, "") << c.Allowed;
    EXPECT_EQ(manifest.AllowedIds, c.Ids) << c.Allowed;
    EXPECT_EQ(manifest.Warnings.size(), c.Warnings) << c.Allowed;
  }
}

TEST(ReadHostManifest, ValuesOfTheWrongTypeAreRefused) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"path": 1})", R"("path" must be a string)"},
      {R"({"allowed_origins": "chrome-extension://x/"})",
       R"("allowed_origins" must be an array of strings)"},
      {R"({"allowed_origins": ["a", 1]})", R"("allowed_origins" must be an array of strings)"},
      {"[]", "the manifest is JSON but not an object"},
      {"{\"path\": \"<ff>\"}", "the manifest is not valid UTF-8 (at byte 10)"},
      {"{/* c }", "the manifest is not valid JSON"},
  };
  for (const auto& [text, problem] : cases) {
    THostManifest manifest;
    const TManifestProblem p = ReadHostManifest(Hex(text), TBrowserFamily::Chromium, manifest);
    EXPECT_TRUE(p.Text.starts_with(problem)) << text << ": " << p.Text;
    EXPECT_EQ(p.Message, TMessage::HostNotFound) << text;
  }
}

TEST(BrowserArguments, ChromiumPassesTheOriginOfTheFirstAllowedExtension) {
  THostManifest manifest;
  ASSERT_EQ(ReadHostManifest(R"({"allowed_origins": ["chrome-extension://)" + std::string(KId) +
                                 R"(/page.html"]})",
                             TBrowserFamily::Chromium, manifest)
                .Text,
            "");
  EXPECT_EQ(
      BrowserArguments(manifest, "/h/echo_host.json", TBrowserFamily::Chromium, TSystem::Posix),
      std::vector<std::string>{KOrigin});
}

}  // namespace
