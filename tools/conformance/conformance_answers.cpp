#include "conformance_answers.h"

#include <algorithm>
#include <map>

#include "json_tree.h"

namespace {

using TLeaves = std::map<std::string, std::pair<int, std::string>>;

// The values of a document by their paths; none if it is not one.
std::optional<TLeaves> LeavesOf(const std::string& frame) {
  const TJSONTreeResult read = BuildJSONTree(frame);
  if (!read.Tree) return std::nullopt;
  TLeaves leaves;
  const TJSONTree& tree = *read.Tree;
  std::vector<std::pair<const TJSONNode*, std::string>> todo = {{&tree.Root(), ""}};
  while (!todo.empty()) {
    const auto [node, path] = todo.back();
    todo.pop_back();
    leaves[path] = {int(node->Kind), node->Text};
    const bool object = node->Kind == TJSONKind::Object;
    std::size_t index = 0;
    for (const TJSONNode* child : tree.Children(*node)) {
      todo.push_back({child, path + "/" + (object ? child->Name : std::to_string(index))});
      ++index;
    }
  }
  return leaves;
}

}  // namespace

std::string FormOf(const std::string& frame) {
  const std::optional<TLeaves> leaves = LeavesOf(frame);
  if (!leaves) return {};
  std::string form;
  for (const auto& [path, value] : *leaves) form += path + ":" + std::to_string(value.first) + ";";
  return form;
}

TAnswerModel::TAnswerModel(const std::vector<std::vector<std::string>>& answers,
                           const std::vector<std::string>& unasked) {
  for (const std::string& frame : unasked) FUnaskedForms.push_back(FormOf(frame));
  if (answers.empty()) return;
  FAnswer = Asked(answers.back());
  for (const std::string& frame : FAnswer) FHeld.push_back(LeavesOf(frame));
  FChanging.resize(FAnswer.size());
  for (const std::vector<std::string>& other : answers) {
    const std::vector<std::string> asked = Asked(other);
    if (asked.size() != FAnswer.size()) continue;
    for (std::size_t i = 0; i < FAnswer.size(); ++i) {
      const std::optional<TLeaves> seen = LeavesOf(asked[i]);
      if (!FHeld[i] || !seen) continue;
      for (const auto& [path, value] : *FHeld[i]) {
        const auto it = seen->find(path);
        if (it != seen->end() && it->second.first == value.first && it->second != value) {
          FChanging[i].insert(path);
        }
      }
    }
  }
}

std::vector<std::string> TAnswerModel::Asked(const std::vector<std::string>& frames) const {
  std::vector<std::string> asked;
  for (const std::string& frame : frames) {
    const std::string form = FUnaskedForms.empty() ? "" : FormOf(frame);
    const bool unasked = !form.empty() && std::find(FUnaskedForms.begin(), FUnaskedForms.end(),
                                                    form) != FUnaskedForms.end();
    if (!unasked) asked.push_back(frame);
  }
  return asked;
}

bool TAnswerModel::Same(const std::string& frame, std::size_t index) const {
  if (frame == FAnswer[index]) return true;
  const std::optional<TLeaves>& held = FHeld[index];
  const std::optional<TLeaves> seen = held ? LeavesOf(frame) : std::nullopt;
  if (!seen || held->size() != seen->size()) return false;
  for (const auto& [path, value] : *held) {
    const auto it = seen->find(path);
    if (it == seen->end() || it->second.first != value.first) return false;
    if (it->second.second != value.second && !FChanging[index].count(path)) return false;
  }
  return true;
}

bool TAnswerModel::EndsWithAnswer(const std::vector<std::string>& frames, int times) const {
  const std::vector<std::string> asked = Asked(frames);
  const std::size_t n = FAnswer.size() * std::size_t(times);
  if (FAnswer.empty() || asked.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (!Same(asked[asked.size() - n + i], i % FAnswer.size())) return false;
  }
  return true;
}
