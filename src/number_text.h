#pragma once

#include <string>
#include <string_view>

#include "exceptions.h"

// Appends the display text of a JSON number literal (as the reader accepted it) to out, with
// separator as the decimal separator. Literals of 12 or more characters without a decimal
// point are 64-bit integers; all others are written as the nearest double with 15 significant
// digits. Returns the failure (InvalidInteger, InvalidFloat, FloatOverflow) or None.
TErrorCode AppendNumberText(std::string& out, std::string_view literal, std::string_view separator);
