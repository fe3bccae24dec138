#include "conformance_launch.h"

#include "conformance_exchange.h"
#include "conformance_parts.h"
#include "conformance_probes.h"
#include "conformance_words.h"
#include "files.h"
#include "pipe.h"
#include "this_system.h"

namespace {

// Letters a-p, as Chromium's IDs are; and an add-on ID as Firefox's are.
const char* const KExtensionId = "knldjmfmopnpolahpmmgbagdohdnhkik";
const char* const KAddOnId = "nm-client-conformance@example.org";

// Sends the probe to a host started by launch; whether it answered as it did the first time,
// or why not.
std::string ProbeProblemAt(TConformanceRun& run, const TLaunch& launch, const std::string& check) {
  TExchange exchange(run, launch, check);
  const TAnswered answered = exchange.Ask(Whole(run.Probe()), "the probe");
  if (answered.Matched) return {};
  if (!exchange.Session()) return "it could not be started: " + exchange.Problem();
  if (answered.Frames.empty()) return exchange.Gone() ? "it ended" : "it did not answer";
  return "it answered \"" + Shown(answered.Frames.back(), 60) + "\"";
}

}  // namespace

THostManifest CallerManifest(const std::string& file, TBrowserFamily family) {
  THostManifest manifest;
  if (!file.empty()) {
    std::string error;
    if (const std::optional<std::string> text = ReadWholeFile(file, error)) {
      ReadHostManifest(*text, family, manifest);
    }
  }
  // The first extension the manifest lets in, as the one that calls; else one like it.
  if (manifest.AllowedIds.empty()) {
    manifest.AllowedIds = {family == TBrowserFamily::Chromium ? KExtensionId : KAddOnId};
  }
  return manifest;
}

std::string CallerManifestFile(const TConformanceRun& run) {
  return run.ManifestFile.empty()
             ? ParentFolder(run.Launch.Program, ThisSystem()) + "/nm_client_conformance.json"
             : run.ManifestFile;
}

TVerdict CheckArguments(TConformanceRun& run) {
  if (!run.Shape) return Skip(run.NoShape);
  const std::string file = CallerManifestFile(run);
  for (const TBrowserFamily family : {TBrowserFamily::Chromium, TBrowserFamily::Firefox}) {
    TLaunch launch = run.Launch;
    launch.Arguments =
        BrowserArguments(CallerManifest(run.ManifestFile, family), file, family, ThisSystem());
    launch.Family = family;
    const std::string problem = ProbeProblemAt(run, launch, "arguments");
    if (problem.empty()) continue;
    std::string words;
    for (const std::string& argument : launch.Arguments) words += " " + argument;
    return Fail("started with " +
                std::string(family == TBrowserFamily::Chromium ? "Chromium" : "Firefox") +
                "'s arguments (" + words.substr(1) + "), " + problem +
                ": a host must take whatever arguments browsers give");
  }
  return Pass("the same answer when started with Chromium's and with Firefox's arguments");
}

namespace {

// What went wrong with non-blocking pipes, or empty: the probe, then after a large message, then
// a reply larger than a pipe holds, each answered whole.
std::string NonBlockingProblem(TExchange& exchange, const TConformanceRun& run) {
  if (!exchange.Ask(Whole(run.Probe()), "the probe").Matched) return "it did not answer the probe";
  constexpr std::size_t large = std::size_t(4) << 20;
  constexpr std::size_t letters = std::size_t(256) << 10;
  THostSession* session = exchange.Session();
  if (!session) return "it could not be started";
  exchange.Used();
  const std::string label = "a message of " + Bytes(large);
  if (SendLarge(*session, run.Probe(), large, label) != TTransfer::Done ||
      !exchange.Ask(Whole(run.Probe()), "the probe after " + label).Matched) {
    return "it did not answer the probe after " + label;
  }
  const TAnswered big =
      exchange.AskOther(WithStrings(run.Probe(), letters), "the probe with long strings");
  if (big.Frames.empty() || !exchange.Ask(Whole(run.Probe()), "the probe").Matched) {
    return "its reply to the probe with strings of " + Bytes(letters) + " did not come whole";
  }
  return {};
}

}  // namespace

// Never a failure: browsers hand a host blocking pipes, yet other parents may not.
TVerdict CheckNonBlocking(TConformanceRun& run) {
  if (!run.Shape) return Skip(run.NoShape);
  if (run.Shape->OneShot) return Skip("a one-shot host takes one message a session");
  TLaunch launch = run.Launch;
  launch.NonBlocking = true;
  launch.Family.reset();  // (started directly, by a parent that is not a browser)
  TExchange exchange(run, launch, "non-blocking");
  if (!exchange.Session()) {
    return Skip("it cannot be started with non-blocking pipes: " + exchange.Problem());
  }
  const std::string problem = NonBlockingProblem(exchange, run);
  if (!problem.empty()) {
    return Note(
        "with non-blocking standard input and output " + problem + exchange.EndFault() +
        ": a parent that is not a browser may hand a host such pipes, where a read or "
        "write that would wait fails at once (EAGAIN; Windows: ERROR_NO_DATA): wait and try again");
  }
  return Note(
      "it copes with non-blocking standard input and output: it answered the probe, after a "
      "message of 4 MiB, and with strings of 256 KiB in it");
}
