#pragma once

#include <string>

// Reads the user locale's format settings; called once at start-up.
void LoadFormatSettings();

// The decimal separator of numbers in replies ("." until the settings are loaded).
const std::string& DecimalSeparator();
