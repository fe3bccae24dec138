#include "conformance_probes.h"

#include <algorithm>

#include "frame_length.h"
#include "json_reader.h"

namespace {

constexpr std::size_t KPiece = 65536;

// The probe up to its closing brace, without the white space before it.
std::string Opening(const std::string& probe) {
  std::string head = probe.substr(0, probe.rfind('}'));
  while (!head.empty() && (head.back() == ' ' || head.back() == '\n' || head.back() == '\r' ||
                           head.back() == '\t')) {
    head.pop_back();
  }
  return head;
}

}  // namespace

std::string ProbeProblem(const std::string& probe) {
  const TParseResult parsed = ParseJSON(probe);
  if (parsed.Status != TParseStatus::Document || parsed.Root.Kind != TJSONKind::Object) {
    return "the message must be one JSON object";
  }
  return {};
}

std::string PaddedTo(const std::string& probe, std::size_t length) {
  const std::string head = probe.size() <= length ? Opening(probe) : std::string("{");
  return head + std::string(length - std::min(length - 1, head.size()) - 1, ' ') + "}";
}

std::string WithStrings(const std::string& probe, std::size_t length) {
  const TParseResult parsed = ParseJSON(probe);
  std::string out;
  std::size_t done = 0;
  for (const TJSONMember& member : parsed.Members) {
    if (member.Value.Kind != TJSONKind::String) continue;
    out += probe.substr(done, member.Value.Begin - done) + std::string(length, 'a');
    done = member.Value.End;
  }
  return out + probe.substr(done);
}

TTransfer SendLarge(THostSession& session, const std::string& probe, std::size_t size) {
  const std::string head = Opening(probe);
  const bool members = !ParseJSON(probe).Members.empty();
  const std::string opening = head + (members ? ", " : "") + "\"nm_client_padding\": \"";
  const std::string closing = "\"}";
  const std::array<char, 4> length = EncodeFrameLength(std::uint32_t(size));
  TTransfer sent = session.SendBytes(std::string(length.data(), length.size()) + opening);
  const std::string piece(KPiece, 'a');
  for (std::size_t left = size - opening.size() - closing.size();
       left > 0 && sent == TTransfer::Done;) {
    const std::size_t n = std::min(left, KPiece);
    sent = session.SendBytes(n == KPiece ? piece : piece.substr(0, n));
    left -= n;
  }
  return sent == TTransfer::Done ? session.SendBytes(closing) : sent;
}
