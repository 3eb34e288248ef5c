// Errors of system calls in the form the rest of the log uses:
// "open /music/a.mp3: no such file or directory".
#pragma once

#include <string>
#include <string_view>

#include "support/result.h"

namespace auralcrate::processor {

// The lower-case text of an errno value ("permission denied").
std::string errnoText(int err);

// "<operation> <path>: <errno text>", kind NotFound for ENOENT, else Internal.
Error osError(std::string_view operation, std::string_view path, int err);

}  // namespace auralcrate::processor
