#include "browser_policy.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "child_process.h"
#include "json_tree.h"
#include "manifest_dialect.h"

namespace {

namespace fs = std::filesystem;

// The files of folder/kind whose names end in .json, in the order of their names.
std::vector<std::string> PolicyFiles(const std::string& folder, const char* kind) {
  std::vector<std::string> files;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(folder) / kind, error)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 5 && name.ends_with(".json") && entry.is_regular_file(error))
      files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::optional<std::string> Bytes(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::string bytes;
  char buffer[65536];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    bytes.append(buffer, std::size_t(in.gcount()));
    if (bytes.size() > KMaxFileRead) return std::nullopt;
  }
  if (!in.eof()) return std::nullopt;
  return bytes;
}

// The strings of an array node; none if it is not an array of strings (Chromium then refuses
// the policy).
std::optional<std::vector<std::string>> Strings(const TJSONTree& tree, const TJSONNode* node) {
  if (!node || node->Kind != TJSONKind::Array) return std::nullopt;
  std::vector<std::string> out;
  for (const TJSONNode* element : tree.Children(*node)) {
    if (element->Kind != TJSONKind::String) return std::nullopt;
    out.push_back(element->Text);
  }
  return out;
}

void ReadFile(const std::string& file, TNativeMessagingPolicy& policy) {
  const std::optional<std::string> bytes = Bytes(file);
  const TDialectText text = bytes ? AsBrowserReads(*bytes, TBrowserFamily::Chromium)
                                  : TDialectText{{}, "it cannot be read"};
  TJSONTreeResult read = text.Problem.empty() ? BuildJSONTree(text.Json) : TJSONTreeResult{};
  if (!read.Tree || read.Tree->Root().Kind != TJSONKind::Object) {
    policy.Notes.push_back(file + ": not a policy file Chromium reads; skipped");
    return;
  }
  const TJSONTree& tree = *read.Tree;
  if (auto list = Strings(tree, tree.Find({"NativeMessagingBlocklist"}))) {
    policy.Blocklist = std::move(list);
    policy.BlocklistFile = file;
  }
  if (auto list = Strings(tree, tree.Find({"NativeMessagingAllowlist"}))) {
    policy.Allowlist = std::move(list);
    policy.AllowlistFile = file;
  }
  if (const TJSONNode* user = tree.Find({"NativeMessagingUserLevelHosts"});
      user && (user->Kind == TJSONKind::True || user->Kind == TJSONKind::False)) {
    policy.UserLevelHosts = user->Kind == TJSONKind::True;
    policy.UserLevelHostsFile = file;
  }
}

bool Names(const std::optional<std::vector<std::string>>& list, const std::string& name) {
  return list && std::find(list->begin(), list->end(), name) != list->end();
}

}  // namespace

TNativeMessagingPolicy ReadNativeMessagingPolicy(const std::string& folder) {
  TNativeMessagingPolicy policy;
  if (folder.empty()) return policy;
  for (const std::string& file : PolicyFiles(folder, "managed")) ReadFile(file, policy);
  for (const std::string& file : PolicyFiles(folder, "recommended")) {
    TNativeMessagingPolicy recommended;
    ReadFile(file, recommended);
    if (recommended.Blocklist || recommended.Allowlist || recommended.UserLevelHosts) {
      policy.Notes.push_back(file +
                             " sets native messaging policies as recommended, which "
                             "Chromium does not apply to them; only managed/ counts");
    }
  }
  return policy;
}

TPolicyEffect PolicyEffect(const TNativeMessagingPolicy& policy, const std::string& name) {
  TPolicyEffect effect;
  if (policy.UserLevelHosts == false) {
    effect.SystemOnly = true;
    effect.Why =
        "the policy NativeMessagingUserLevelHosts is false in " + policy.UserLevelHostsFile;
  }
  if (!Names(policy.Blocklist, name) && !Names(policy.Blocklist, "*")) return effect;
  if (Names(policy.Allowlist, name)) return effect;
  effect.Blocked = true;
  effect.Why =
      "the policy NativeMessagingBlocklist in " + policy.BlocklistFile + " names " +
      (Names(policy.Blocklist, name) ? name : std::string("\"*\"")) +
      (policy.Allowlist ? ", and NativeMessagingAllowlist in " + policy.AllowlistFile + " does not"
                        : std::string());
  return effect;
}
