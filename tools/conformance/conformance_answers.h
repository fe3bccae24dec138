#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// What a host's frames say, compared as a browser's extension sees them: as JSON values, not
// bytes, with the values that change from one answer to the next (a counter, a time) told
// apart from those that must stay, and the frames a host sends unasked (a heartbeat) told apart
// from its answers.

class TAnswerModel {
 public:
  TAnswerModel() = default;
  // answers: the frames each of a few probes brought, the last the answer to hold to; unasked:
  // frames that came with no message waiting for an answer.
  TAnswerModel(const std::vector<std::vector<std::string>>& answers,
               const std::vector<std::string>& unasked);
  // The frames the probe brings, unasked ones left out.
  const std::vector<std::string>& Answer() const { return FAnswer; }
  // Whether frames, the unasked ones left out, end with the probe's answer times over.
  bool EndsWithAnswer(const std::vector<std::string>& frames, int times = 1) const;
  // frames with the unasked ones left out.
  std::vector<std::string> Asked(const std::vector<std::string>& frames) const;

 private:
  // Whether frame is the same as the answer's frame at index, but for values that change.
  bool Same(const std::string& frame, std::size_t index) const;
  // Each value of a document by its path ("/echo", "/list/0"): its kind and text.
  using TLeaves = std::map<std::string, std::pair<int, std::string>>;
  std::vector<std::string> FAnswer;
  std::vector<std::optional<TLeaves>> FHeld;     // per frame of the answer: its values, if JSON
  std::vector<std::set<std::string>> FChanging;  // per frame of the answer: the paths that change
  std::vector<std::string> FUnaskedForms;        // the forms of frames seen unasked
};

// A frame's form: the paths and kinds of its values without the values, "" if it is not JSON.
std::string FormOf(const std::string& frame);
