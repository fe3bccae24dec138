#include "host_manifest.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "hex.h"
#include "json_reader.h"
#include "manifest_dialect.h"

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

// The base manifest with content after the description's text, bytes as "<xx>".
std::string Described(const std::string& content) {
  return "{" + KName + R"(, "description": "d)" + content + R"(", )" + KPath + ", " + KType +
         ", ALLOW}";
}

// The base manifest with one more member, which Chromium does not read and Firefox refuses.
std::string WithExtra(const std::string& value) {
  return "{" + KName + ", " + KDescription + ", " + KPath + ", " + KType + R"(, "x": )" + value +
         ", ALLOW}";
}

// Arrays depth deep, one inside the other, with inner in the innermost.
std::string Nested(std::size_t depth, const std::string& inner = "") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

// Where each browser's JSON reader differs from strict JSON, as measured in the browsers.
std::vector<TVariant> DialectVariants() {
  const std::string common = KName + ", " + KDescription + ", " + KPath + ", " + KType;
  const TMessage ok = TMessage::None;
  const TMessage chromiumNo = TMessage::HostNotFound;
  const TMessage firefoxNo = TMessage::NoSuchApplication;
  return {
      {"a 4-byte character", Described("<f0><9f><98><80>"), ok, ok},
      {"an overlong 2-byte form", Described("<c0><af>"), chromiumNo, firefoxNo},
      {"an overlong 3-byte form", Described("<e0><80><af>"), chromiumNo, firefoxNo},
      {"a code point past U+10FFFF", Described("<f4><90><80><80>"), chromiumNo, firefoxNo},
      {"an encoded surrogate", Described("<ed><a0><80>"), chromiumNo, firefoxNo},
      {"a character cut short", Described("<e2><82>"), chromiumNo, firefoxNo},
      {"a byte FF in a comment", "/*<ff>*/" + Described(""), ok, firefoxNo},
      {"a raw line feed in a string", Described("<0a>"), ok, firefoxNo},
      {"a raw carriage return in a string", Described("<0d>"), ok, firefoxNo},
      {"a raw tab in a string", Described("<09>"), chromiumNo, firefoxNo},
      {"a raw 01 in a string", Described("<01>"), chromiumNo, firefoxNo},
      {"a raw NUL in a string", Described("<00>"), chromiumNo, firefoxNo},
      {"a \\x41 escape", Described(R"(\x41)"), ok, firefoxNo},
      {"a \\x escape with one hex digit", Described(R"(\x4)"), chromiumNo, firefoxNo},
      {"a \\v escape", Described(R"(\v)"), chromiumNo, firefoxNo},
      {"a path with \\x2f for each slash",
       "{" + KName + ", " + KDescription + R"(, "path": "\x2fh\x2Fecho-host", )" + KType +
           ", ALLOW}",
       ok, firefoxNo},
      // The comment runs on over the name to the line feed.
      {"a // comment ended by a carriage return alone", "{// c<0d>" + common + ",\n ALLOW}",
       chromiumNo, firefoxNo},
      {"a // comment at the end without a line break", "{" + common + ", ALLOW} // end", ok,
       firefoxNo},
      {"nested 199 deep", WithExtra(Nested(198)), ok, KNotTried},
      {"nested 200 deep", WithExtra(Nested(199)), chromiumNo, KNotTried},
      {"nested 199 deep, a number innermost", WithExtra(Nested(198, "1")), ok, KNotTried},
      {"nested 200 deep, an object innermost", WithExtra(Nested(198, "{}")), chromiumNo, KNotTried},
      {"a number past the largest double", WithExtra("1.8e308"), chromiumNo, KNotTried},
      {"a negative number past the largest double", WithExtra("-1.8e308"), chromiumNo, KNotTried},
      {"a 400-digit integer", WithExtra("1" + std::string(399, '0')), chromiumNo, KNotTried},
      {"a number below the smallest double", WithExtra("1e-400"), ok, KNotTried},
      {"the largest double", WithExtra("1.7976931348623157e308"), ok, KNotTried},
  };
}

TEST(ManifestVariants, EachBrowserTakesOrRefusesTheManifestAsItDoes) {
  std::vector<TVariant> variants = Variants();
  for (TVariant& v : DialectVariants()) variants.push_back(std::move(v));
  for (const TVariant& v : variants) {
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

TEST(ReadHostManifest, ChromiumResolvesItsOwnEscapesAndTakesLineBreaksInStrings) {
  const std::pair<const char*, const char*> cases[] = {
      {R"(\x2fh\x2F\x41)", "/h/A"},
      // The two digits are a code point, not a byte.
      {R"(/h/caf\xe9)", "/h/caf<c3><a9>"},
      {R"(/h/\x00)", "/h/<00>"},
      {"/h/a<0a>b<0d>", "/h/a<0a>b<0d>"},
      {R"(/h/\x41\u00e9\n)", "/h/A<c3><a9><0a>"},
  };
  for (const auto& [content, decoded] : cases) {
    THostManifest manifest;
    const std::string text = Hex(std::string(R"({"path": ")") + content + "\"}");
    EXPECT_EQ(ReadHostManifest(text, TBrowserFamily::Chromium, manifest).Text, "") << content;
    EXPECT_EQ(ShowBytes(manifest.Path), ShowBytes(Hex(decoded))) << content;
  }
}

TEST(ReadHostManifest, SaysWhatTheBrowsersReaderRefusesAndWhere) {
  const TBrowserFamily chromium = TBrowserFamily::Chromium;
  const TBrowserFamily firefox = TBrowserFamily::Firefox;
  const std::tuple<TBrowserFamily, std::string, std::string> cases[] = {
      {chromium, R"({"d": "<c0><af>"})", "the manifest is not valid UTF-8 (at byte 7)"},
      // The byte named is the first that cannot go on the character.
      {chromium, R"({"d": "a<e2><82>"})", "the manifest is not valid UTF-8 (at byte 10)"},
      {chromium, R"({"d": "<ed><a0><80>"})", "the manifest is not valid UTF-8 (at byte 7)"},
      // Firefox decodes the whole file first, comments and all.
      {firefox, R"({/* <ff> */"d": "<0a>"})", "the manifest is not valid UTF-8 (at byte 4)"},
      {firefox, R"({"d": 1, /* c */ "e": 2})", "the manifest has a comment (at byte 9)"},
      {firefox, R"({"d": "a<0a>"})",
       "a string has the control character 0A as it is (at byte 8), which Firefox's reader "
       "refuses (Chromium's allows a line break): write it as \\u000A"},
      {chromium, R"({"d": "<09>"})",
       "a string has the control character 09 as it is (at byte 7), which Chromium's reader "
       "refuses: write it as \\u0009"},
      {firefox, R"({"d": "\x41"})",
       "a string has the escape \\x (at byte 7), which Firefox's reader refuses (Chromium's "
       "allows \\xHH)"},
      {chromium, R"({"d": "\v"})",
       "a string has the escape \\v (at byte 7), which Chromium's reader refuses"},
      {chromium, R"({"d": "\x4g"})",
       "a string has \\x without two hex digits after it (at byte 7), which Chromium's reader "
       "refuses"},
      {chromium, R"({"d": [1e400]})",
       "the number 1e400 (at byte 7) is beyond the largest double, which Chromium's reader "
       "refuses"},
      {chromium, "{\"d\": " + Nested(199) + "}",
       "it nests objects and arrays deeper than 199 levels (at byte 204), which Chromium's "
       "reader refuses"},
      // A string's brackets, and a comment's, do not nest.
      {chromium, "{\"d\": \"" + Nested(199) + "\" /* " + Nested(199) + " */}", ""},
  };
  for (const auto& [family, text, problem] : cases) {
    THostManifest manifest;
    const TManifestProblem p = ReadHostManifest(Hex(text), family, manifest);
    EXPECT_TRUE(p.Text.starts_with(problem)) << text << ": " << p.Text;
    EXPECT_EQ(p.Text.empty(), problem.empty()) << text << ": " << p.Text;
  }
}

// Measured with JSON.parse in Firefox: no field of a manifest shows it, as each is either a
// string or refused as a key Firefox does not know.
TEST(AsBrowserReads, FirefoxTakesAnyNumberAndAnyDepth) {
  const std::string cases[] = {"[1e400]", "[-1" + std::string(400, '0') + "]", Nested(100000),
                               R"(["\ud800"])"};
  for (const std::string& json : cases) {
    const TDialectText read = AsBrowserReads(json, TBrowserFamily::Firefox);
    EXPECT_EQ(read.Problem, "") << json.substr(0, 40);
    EXPECT_EQ(read.Json, json) << json.substr(0, 40);
    EXPECT_TRUE(IsJSONDocument(read.Json)) << json.substr(0, 40);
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
