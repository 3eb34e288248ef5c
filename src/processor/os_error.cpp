#include "processor/os_error.h"

#include <cerrno>
#include <cstring>

namespace auralcrate::processor {

std::string errnoText(int err) {
    char buffer[256];
    // GNU strerror_r returns the text, which need not live in the buffer.
    std::string text = ::strerror_r(err, buffer, sizeof buffer);
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

Error osError(std::string_view operation, std::string_view path, int err) {
    std::string message = std::string(operation) + " " + std::string(path) + ": " + errnoText(err);
    return Error(err == ENOENT ? ErrorKind::NotFound : ErrorKind::Internal, std::move(message));
}

}  // namespace auralcrate::processor
