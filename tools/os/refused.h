#pragma once

#include <stdexcept>

// A refusal of what nm-client was asked to do: one line saying why, exit status 2.
class ERefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
