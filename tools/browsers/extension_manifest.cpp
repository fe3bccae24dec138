#include "installed_extensions.h"
#include "json_tree.h"

namespace {

bool SameIgnoringASCIICase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c | 0x20) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

TManifestName ManifestName(std::string_view manifestJson) {
  const TJSONTreeResult parsed = BuildJSONTree(manifestJson);
  if (!parsed.Tree) return {};
  return {StringOf(parsed.Tree->Find({"name"})).value_or(""),
          StringOf(parsed.Tree->Find({"default_locale"})).value_or("")};
}

std::string LocalizedName(const std::string& name, std::string_view messagesJson) {
  constexpr std::string_view KPrefix = "__MSG_";
  constexpr std::string_view KSuffix = "__";
  if (name.size() <= KPrefix.size() + KSuffix.size() || !name.starts_with(KPrefix) ||
      !name.ends_with(KSuffix)) {
    return name;
  }
  const std::string_view key =
      std::string_view(name).substr(KPrefix.size(), name.size() - KPrefix.size() - KSuffix.size());
  const TJSONTreeResult parsed = BuildJSONTree(messagesJson);
  if (!parsed.Tree || parsed.Tree->Root().Kind != TJSONKind::Object) return name;
  for (const TJSONNode* message : parsed.Tree->Children(parsed.Tree->Root())) {
    if (!SameIgnoringASCIICase(message->Name, key)) continue;
    if (auto text = StringOf(parsed.Tree->Find(*message, {"message"}))) return *text;
  }
  return name;
}
