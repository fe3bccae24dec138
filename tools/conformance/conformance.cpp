#include "conformance.h"

#include <fstream>
#include <iostream>
#include <vector>

#include "conformance_checks.h"
#include "conformance_launch.h"
#include "conformance_probes.h"
#include "report.h"
#include "this_system.h"

namespace {

struct TResult {
  std::string Name;
  TVerdict Verdict;
};

const char* Word(TOutcome outcome) {
  switch (outcome) {
    case TOutcome::Pass:
      return "pass";
    case TOutcome::Fail:
      return "FAIL";
    case TOutcome::Skip:
      return "skip";
    case TOutcome::Note:
      return "note";
  }
  return "";
}

std::string Escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        // (Control characters are not allowed in XML 1.0; the reasons hold none but by accident.)
        out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    }
  }
  return out;
}

bool WriteJUnit(const std::string& file, const std::vector<TResult>& results) {
  int failures = 0, skipped = 0;
  for (const TResult& r : results) {
    failures += int(r.Verdict.Outcome == TOutcome::Fail);
    skipped += int(r.Verdict.Outcome == TOutcome::Skip);
  }
  std::ofstream out(file, std::ios::binary);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<testsuite name=\"nm-client conformance\" tests=\"" << results.size() << "\" failures=\""
      << failures << "\" skipped=\"" << skipped << "\">\n";
  for (const TResult& r : results) {
    const std::string why = Escaped(r.Verdict.Why);
    out << "  <testcase classname=\"conformance\" name=\"" << Escaped(r.Name) << "\">";
    if (r.Verdict.Outcome == TOutcome::Fail) {
      out << "<failure message=\"" << why << "\"/>";
    } else if (r.Verdict.Outcome == TOutcome::Skip) {
      out << "<skipped message=\"" << why << "\"/>";
    } else {
      out << "<system-out>" << why << "</system-out>";
    }
    out << "</testcase>\n";
  }
  out << "</testsuite>\n";
  return bool(out.flush());
}

}  // namespace

int RunConformance(const TConformanceOptions& options) {
  for (const std::string& message : options.Messages) {
    if (const std::string problem = ProbeProblem(message); !problem.empty()) {
      return Report("--message: " + problem + ": " + message);
    }
  }
  TConformanceRun run;
  run.Launch = options.Launch;
  run.ManifestFile = options.ManifestFile;
  run.Probes = options.Messages;
  run.TimeoutMs = options.TimeoutMs;
  run.IdleMs = options.IdleMs;
  run.PortRequired = options.PortRequired;
  // Started as a browser starts it, with a caller's arguments, unless some were given.
  if (run.Launch.Arguments.empty()) {
    run.Launch.Family = TBrowserFamily::Chromium;
    run.Launch.Arguments =
        BrowserArguments(CallerManifest(run.ManifestFile, TBrowserFamily::Chromium),
                         CallerManifestFile(run), TBrowserFamily::Chromium, ThisSystem());
  }
  std::vector<TResult> results;
  bool failed = false;
  for (const TCheck& check : ConformanceChecks()) {
    const TVerdict verdict = check.Run(run);
    run.Outcomes[std::string(check.Name)] = verdict.Outcome;
    failed = failed || verdict.Outcome == TOutcome::Fail;
    std::cout << Word(verdict.Outcome) << " " << check.Name << ": " << verdict.Why << std::endl;
    results.push_back({std::string(check.Name), verdict});
  }
  if (!options.JUnitFile.empty() && !WriteJUnit(options.JUnitFile, results)) {
    return Report("cannot write " + options.JUnitFile);
  }
  return failed ? 1 : 0;
}
