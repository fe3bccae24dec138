#pragma once

#include <optional>
#include <string>

#include "host_session.h"

// A Flatpak browser starts a host through a wrapper that leaves its sandbox with flatpak-spawn,
// which exists only inside the sandbox. Outside it, what can be checked is the wrapper, the
// permission the browser needs to use it, and the host itself, run directly.

// What the wrapper at program starts: the host and its folder, as the browser's flatpak-spawn
// would start them outside the sandbox, or empty with why in error.
std::optional<TLaunch> FlatpakWrapped(const std::string& program, std::string& error);

// Why app may not use flatpak-spawn (no --talk-name=org.freedesktop.Flatpak override), with
// the command that grants it, or empty.
std::string FlatpakPermissionProblem(const std::string& app, const std::string& home);
