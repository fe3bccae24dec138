#pragma once

#include <string>

#include "conformance_checks.h"
#include "host_manifest.h"

// Who the conformance run says is calling: the manifest's first allowed extension when the host
// was found installed (file), else one like those that browsers pass.
THostManifest CallerManifest(const std::string& file, TBrowserFamily family);

// The manifest path that Firefox would pass: the installed one, else one beside the host.
std::string CallerManifestFile(const TConformanceRun& run);
