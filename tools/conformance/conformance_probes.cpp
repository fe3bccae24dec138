#include "conformance_probes.h"

#include <algorithm>
#include <vector>

#include "frame_length.h"
#include "json_reader.h"
#include "pipe.h"

namespace {

constexpr std::size_t KPiece = 65536;

bool IsSpace(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// The probe up to its closing brace, without the white space before it.
std::string Opening(const std::string& probe) {
  std::string head = probe.substr(0, probe.rfind('}'));
  while (!head.empty() && IsSpace(head.back())) head.pop_back();
  return head;
}

// The spans of string content that WithStrings replaces.
std::vector<TJSONValue> Strings(const std::string& probe) {
  const TParseResult parsed = ParseJSON(probe);
  std::vector<TJSONValue> strings;
  if (parsed.Status != TParseStatus::Document) return strings;
  if (parsed.Root.Kind == TJSONKind::String) strings.push_back(parsed.Root);
  for (const TJSONMember& member : parsed.Members) {
    if (member.Value.Kind == TJSONKind::String) strings.push_back(member.Value);
  }
  return strings;
}

bool IsObject(const std::string& probe) {
  const TParseResult parsed = ParseJSON(probe);
  return parsed.Status == TParseStatus::Document && parsed.Root.Kind == TJSONKind::Object;
}

}  // namespace

std::string ProbeProblem(const std::string& probe) {
  if (ParseJSON(probe).Status != TParseStatus::Document)
    return "the message must be one JSON value";
  return {};
}

std::string PaddedTo(const std::string& probe, std::size_t length) {
  if (probe.size() <= length && !IsObject(probe)) {
    return probe + std::string(length - probe.size(), ' ');
  }
  const std::string head = probe.size() <= length ? Opening(probe) : std::string("{");
  return head + std::string(length - std::min(length - 1, head.size()) - 1, ' ') + "}";
}

bool HasStrings(const std::string& probe) {
  return !Strings(probe).empty();
}

std::string WithText(const std::string& probe, const std::string& text) {
  std::string out;
  std::size_t done = 0;
  for (const TJSONValue& value : Strings(probe)) {
    out += probe.substr(done, value.Begin - done) + text;
    done = value.End;
  }
  return out + probe.substr(done);
}

std::string WithStrings(const std::string& probe, std::size_t length) {
  return WithText(probe, std::string(length, 'a'));
}

TTransfer SendLarge(THostSession& session, const std::string& probe, std::size_t size,
                    const std::string& label) {
  const bool object = IsObject(probe);
  const bool members = object && !ParseJSON(probe).Members.empty();
  const std::string opening =
      object ? Opening(probe) + (members ? ", " : "") + "\"nm_client_padding\": \""
             : "[" + probe + ", \"";
  const std::string closing = object ? "\"}" : "\"]";
  const std::array<char, 4> length = EncodeFrameLength(std::uint32_t(size));
  TTransfer sent = session.SendBytes(std::string(length.data(), length.size()) + opening, label);
  const std::string piece(KPiece, 'a');
  for (std::size_t left = size - opening.size() - closing.size();
       left > 0 && sent == TTransfer::Done;) {
    const std::size_t n = std::min(left, KPiece);
    sent = session.SendBytes(n == KPiece ? piece : piece.substr(0, n));
    left -= n;
  }
  return sent == TTransfer::Done ? session.SendBytes(closing) : sent;
}
