#pragma once

#include <string>
#include <string_view>

#include "conformance_checks.h"
#include "host_manifest.h"

// The words the conformance checks share: verdicts, and what each browser shows its extension.

inline TVerdict Pass(std::string why) {
  return {TOutcome::Pass, std::move(why)};
}
inline TVerdict Fail(std::string why) {
  return {TOutcome::Fail, std::move(why)};
}
inline TVerdict Skip(std::string why) {
  return {TOutcome::Skip, std::move(why)};
}
inline TVerdict Note(std::string why) {
  return {TOutcome::Note, std::move(why)};
}

// What Chromium shows for a failure, and Firefox's one message for them all, as a prefix.
std::string BothSay(TBrowserMessage chromium);

// What the browsers show for a host that has ended, as a prefix.
std::string ExitedSay();

// What the browsers show for the first fault in record's framing, as a prefix.
std::string GarbledSay(const TRecord& record);

inline std::string Bytes(std::size_t n) {
  return std::to_string(n) + " bytes";
}

// A length field's bytes in hex, "0A 01 00 00".
std::string Field(std::string_view bytes);

// "message 2" for the second --message.
inline std::string ProbeLabel(int index) {
  return "message " + std::to_string(index + 1);
}

// "with status 0", "by signal 9 (Killed)".
std::string HowItEnded(const TChildEnd& end);

// The last lines of its standard error, as a clause, or empty.
std::string ErrorsClause(const TRecord& record);
