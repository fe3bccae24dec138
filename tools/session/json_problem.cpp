#include "json_problem.h"

#include "json_reader.h"

std::string JSONProblem(const std::string& text) {
  const TParseResult parsed = ParseJSON(text);
  if (parsed.Status == TParseStatus::Document) return {};
  if (parsed.Status == TParseStatus::Error) {
    return "malformed UTF-8 at byte " + std::to_string(parsed.ErrorPosition);
  }
  return "not one JSON value";
}
