#pragma once

#include <string>

// Why text is not one JSON value, or empty if it is.
std::string JSONProblem(const std::string& text);
