#include "extension_ids.h"

#include <gtest/gtest.h>

namespace {

TEST(ReadChromiumOrigin, ReadsOriginsAsChromiumsUrlPatternsDo) {
  const std::string id = "abcdefghijklmnopabcdefghijklmnop";
  const std::string scheme = "chrome-extension://";
  struct TCase {
    std::string Origin;
    TOriginKind Kind;
  };
  const TCase cases[] = {
      {scheme + id + "/", TOriginKind::Extension},
      {scheme + id + "/page.html", TOriginKind::Extension},
      {scheme + id + "/*", TOriginKind::Extension},
      {scheme + "ABCDEFGHIJKLMNOPABCDEFGHIJKLMNOP/", TOriginKind::Extension},
      {scheme + id + ":*/", TOriginKind::Extension},
      {scheme + id + ":80/", TOriginKind::Invalid},
      {scheme + id, TOriginKind::Invalid},
      {scheme + "/", TOriginKind::Invalid},
      {scheme + "abc/", TOriginKind::NoExtension},
      {scheme + id.substr(0, 31) + "q/", TOriginKind::NoExtension},
      {scheme + "*/", TOriginKind::TooBroad},
      {scheme + "*.example/", TOriginKind::TooBroad},
      {scheme + "a*b/", TOriginKind::Invalid},
      {"*://" + id + "/", TOriginKind::TooBroad},
      {"<all_urls>", TOriginKind::TooBroad},
      {"https://" + id + "/", TOriginKind::Invalid},
      {"Chrome-Extension://" + id + "/", TOriginKind::Invalid},
      {"echo@example.org", TOriginKind::Invalid},
      {"", TOriginKind::Invalid},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(ReadChromiumOrigin(c.Origin).Kind, c.Kind) << c.Origin;
  }
  EXPECT_EQ(ReadChromiumOrigin(scheme + "ABCDEFGHIJKLMNOPABCDEFGHIJKLMNOP/").Id, id);
}

TEST(IsFirefoxExtensionId, TakesTheFormsOfFirefoxsSchema) {
  const std::pair<const char*, bool> cases[] = {
      {"echo@example.org", true},
      {"Echo-Host_1.x@Example-1.org", true},
      {"@example", true},
      {"{12345678-abcd-ABCD-1234-123456789abc}", true},
      {"echo", false},
      {"echo@", false},
      {"a@b@c", false},
      {"echo host@example.org", false},
      {"caf\xc3\xa9@example.org", false},
      {"{12345678-abcd-abcd-1234-123456789abg}", false},
      {"12345678-abcd-abcd-1234-123456789abc", false},
      {"{12345678abcd-abcd-1234-123456789abcd}", false},
      {"", false},
  };
  for (const auto& [id, valid] : cases) EXPECT_EQ(IsFirefoxExtensionId(id), valid) << id;
}

}  // namespace
