#include <algorithm>
#include <filesystem>
#include <fstream>

#include "browser_policy.h"
#include "json_tree.h"
#include "manifest_dialect.h"

namespace {

namespace fs = std::filesystem;

// Every file of folder/kind, whatever its name, in the order of the names: Chromium's policy
// loader reads them all.
std::vector<std::string> PolicyFiles(const std::string& folder, const char* kind) {
  std::vector<std::string> files;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(folder) / kind, error)) {
    if (entry.is_regular_file(error)) files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Chromium reads a policy file of any size; the administrator's folder is root's, so more is read
// here than of a file a user may have written, but not without end.
constexpr std::size_t KMaxPolicyRead = std::size_t(256) << 20;

}  // namespace

std::optional<std::string> PolicyFileBytes(const std::string& file, std::string& why) {
  std::ifstream in(file, std::ios::binary);
  std::string bytes;
  char buffer[65536];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    bytes.append(buffer, std::size_t(in.gcount()));
    if (bytes.size() > KMaxPolicyRead) {
      why =
          "over 256 MiB, not read here though Chromium reads it: its native messaging "
          "policies are not known";
      return std::nullopt;
    }
  }
  if (!in.eof()) {
    why = "not a policy file Chromium reads; skipped";
    return std::nullopt;
  }
  return bytes;
}

namespace {

// The strings of an array node, others left out as Chromium's schema validation drops them;
// none if it is not an array (the policy is then not set, whatever an earlier file said).
std::optional<std::vector<std::string>> Strings(const TJSONTree& tree, const TJSONNode& node) {
  if (node.Kind != TJSONKind::Array) return std::nullopt;
  std::vector<std::string> out;
  for (const TJSONNode* element : tree.Children(node)) {
    if (element->Kind == TJSONKind::String) out.push_back(element->Text);
  }
  return out;
}

// A later file's value stands over an earlier one's, even one of the wrong type, which leaves
// the policy unset.
void ReadFile(const std::string& file, TNativeMessagingPolicy& policy) {
  std::string why;
  const std::optional<std::string> bytes = PolicyFileBytes(file, why);
  if (!bytes) {
    policy.Notes.push_back(file + ": " + why);
    return;
  }
  const TDialectText text = AsBrowserReads(*bytes, TBrowserFamily::Chromium);
  const std::string json = text.Problem.empty() ? WithoutTrailingCommas(text.Json) : "";
  TJSONTreeResult read = text.Problem.empty() ? BuildJSONTree(json) : TJSONTreeResult{};
  // Only a document the reader accepted has strings that can be decoded.
  if (read.Tree && HasLoneSurrogate(json)) read = TJSONTreeResult{};
  if (!read.Tree || read.Tree->Root().Kind != TJSONKind::Object) {
    policy.Notes.push_back(file + ": not a policy file Chromium reads; skipped");
    return;
  }
  const TJSONTree& tree = *read.Tree;
  const auto list = [&](const char* key, std::optional<std::vector<std::string>>& value,
                        std::string& where) {
    if (const TJSONNode* node = tree.Find({key})) {
      value = Strings(tree, *node);
      where = file;
    }
  };
  list("NativeMessagingBlocklist", policy.Blocklist, policy.BlocklistFile);
  list("NativeMessagingAllowlist", policy.Allowlist, policy.AllowlistFile);
  if (const TJSONNode* user = tree.Find({"NativeMessagingUserLevelHosts"})) {
    policy.UserLevelHosts = user->Kind == TJSONKind::True    ? std::optional<bool>(true)
                            : user->Kind == TJSONKind::False ? std::optional<bool>(false)
                                                             : std::nullopt;
    policy.UserLevelHostsFile = file;
  }
}

}  // namespace

TNativeMessagingPolicy ReadNativeMessagingPolicy(const std::string& folder) {
  TNativeMessagingPolicy policy;
  if (folder.empty()) return policy;
  if (folder.size() > 6 && folder.compare(folder.size() - 6, 6, ".plist") == 0)
    return ReadManagedPreferences(folder);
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
