// Any bytes as a host manifest, read as Chromium and as Firefox read it. The strict JSON that a
// browser's reader makes of the bytes reads back to itself; Firefox passes on only bytes it
// takes unchanged; a manifest read without a problem has strict UTF-8 fields that fit its
// family; and where both families read the bytes, they read the same fields.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host_manifest.h"
#include "json_reader.h"
#include "manifest_dialect.h"
#include "utf8_check.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

constexpr TBrowserFamily KChromium = TBrowserFamily::Chromium;
constexpr TBrowserFamily KFirefox = TBrowserFamily::Firefox;

bool AllStrict(const std::vector<std::string>& texts) {
  for (const std::string& text : texts) {
    if (!IsStrictUTF8(text)) return false;
  }
  return true;
}

bool IsChromiumId(std::string_view id) {
  if (id.size() != 32) return false;
  for (const char c : id) {
    if (c < 'a' || c > 'p') return false;
  }
  return true;
}

// What a browser's reader makes of bytes, and what the strict JSON it makes reads as again.
TDialectText CheckDialect(std::string_view bytes, TBrowserFamily family) {
  TDialectText read = AsBrowserReads(bytes, family);
  if (!read.Problem.empty()) {
    Require(read.Json.empty());
    return read;
  }
  // Firefox's reader allows nothing that strict JSON does not: there is nothing to rewrite.
  if (family == KFirefox) Require(read.Json == bytes);
  Require(IsStrictUTF8(read.Json));
  // What Chromium's reader wrote holds nothing left to rewrite (Firefox's output may hold what
  // only Chromium refuses: a number beyond a double, deep nesting).
  if (family == KChromium) {
    const TDialectText again = AsBrowserReads(read.Json, KChromium);
    Require(again.Problem.empty() && again.Json == read.Json);
  }
  if (ParseJSON(read.Json).Status == TParseStatus::Document) {
    const TDialectText firefox = AsBrowserReads(read.Json, KFirefox);
    Require(firefox.Problem.empty() && firefox.Json == read.Json);
  }
  return read;
}

// The fields of a manifest read without a problem fit what the family reads.
void CheckFields(const THostManifest& m, TBrowserFamily family) {
  Require(IsStrictUTF8(m.Name) && IsStrictUTF8(m.Description) && IsStrictUTF8(m.Path) &&
          IsStrictUTF8(m.Type));
  Require(AllStrict(m.AllowedOrigins) && AllStrict(m.AllowedExtensions));
  Require(m.HasDescription || m.Description.empty());
  if (family == KFirefox) {
    Require(!m.HasAllowedOrigins && m.AllowedOrigins.empty());
    Require(m.HasAllowedExtensions || m.AllowedExtensions.empty());
    Require(m.AllowedIds == m.AllowedExtensions);
    return;
  }
  Require(m.HasAllowedOrigins || m.AllowedOrigins.empty());
  Require(m.AllowedExtensions.empty());
  Require(m.AllowedIds.size() <= m.AllowedOrigins.size());
  for (const std::string& id : m.AllowedIds) Require(IsChromiumId(id));
}

// What the browser then makes of the manifest: any problem names what the browser says.
void CheckUse(const THostManifest& m, TBrowserFamily family) {
  for (const TSystem system : {TSystem::Posix, TSystem::Windows}) {
    const TManifestProblem p =
        ManifestProblem(m, "/hosts/" + m.Name + ".json", m.Name, family, system);
    Require(p.Text.empty() == (p.Message == TBrowserMessage::None));
    (void)HostProgram(m, "C:\\hosts\\m.json", family, system);
    (void)BrowserArguments(m, "/hosts/m.json", family, system);
  }
}

// The manifest of bytes as family reads it; false if the browser refuses it.
bool CheckManifest(std::string_view bytes, TBrowserFamily family, THostManifest& manifest) {
  const TManifestProblem problem = ReadHostManifest(bytes, family, manifest);
  const TBrowserMessage refusal =
      family == KChromium ? TBrowserMessage::HostNotFound : TBrowserMessage::NoSuchApplication;
  if (!problem.Text.empty()) {
    Require(problem.Message == refusal);
    Require(problem.Text.ends_with(" says \"" + std::string(BrowserMessageText(refusal)) + "\""));
    return false;
  }
  Require(problem.Message == TBrowserMessage::None);
  CheckFields(manifest, family);
  CheckUse(manifest, family);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const TDialectText chromium = CheckDialect(bytes, KChromium);
  const TDialectText firefox = CheckDialect(bytes, KFirefox);
  // What Firefox's reader takes, Chromium's takes as it is, but for what only Chromium refuses.
  if (firefox.Problem.empty() && chromium.Problem.empty()) Require(chromium.Json == firefox.Json);
  if (firefox.Problem.empty() && !chromium.Problem.empty()) {
    Require(chromium.Problem.find("nests objects") != std::string::npos ||
            chromium.Problem.find("beyond the largest double") != std::string::npos);
  }
  THostManifest fromChromium;
  THostManifest fromFirefox;
  const bool readByChromium = CheckManifest(bytes, KChromium, fromChromium);
  const bool readByFirefox = CheckManifest(bytes, KFirefox, fromFirefox);
  if (readByChromium && readByFirefox) {
    Require(fromChromium.Name == fromFirefox.Name &&
            fromChromium.Description == fromFirefox.Description &&
            fromChromium.HasDescription == fromFirefox.HasDescription &&
            fromChromium.Path == fromFirefox.Path && fromChromium.Type == fromFirefox.Type);
  }
  return 0;
}
