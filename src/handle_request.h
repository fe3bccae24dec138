#pragma once

#include <cstddef>

#include "platform.h"

// One request on a handle as the host's streams make it: a handle in non-blocking mode that is
// not ready yet is waited on, not taken for ended or broken.

// The bytes delivered (count >= 1); 0 at end of input or on failure.
std::size_t ReadRequest(THandle handle, void* buffer, std::size_t count);

// The bytes written (count >= 1); 0 on failure.
std::size_t WriteRequest(THandle handle, const void* buffer, std::size_t count);

// Writes all count bytes, carrying on after partial writes; false if a write failed.
bool WriteAll(THandle handle, const char* buffer, std::size_t count);
