// Whole-file helpers and the error texts of failed file operations.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "support/result.h"
#include "support/unique_fd.h"

namespace auralcrate::support {

// The lower-case system text of an errno value ("no such file or directory").
std::string systemErrorText(int err);

// A failed file operation as the messages print it: "open /a/b: permission denied".
Error pathError(std::string_view operation, const std::string& path, int err);

// Writes every byte to the descriptor; path only names it in the error.
Status writeAll(int fd, std::string_view bytes, const std::string& path);

// Creates the folder and its missing parents with the given mode (like
// "mkdir -p"); an existing folder is fine, anything else in the way is an error.
Status makeDirectories(const std::string& path, mode_t mode);

// The whole content of a file.
Result<std::string> readWholeFile(const std::string& path);

// Opens a file for reading only when it is a regular file (links followed);
// FIFOs, sockets and devices are refused without blocking on them.
Result<UniqueFd> openRegularFile(const std::string& path);

// Writes the whole source file to the target, creating or truncating it with
// permission 0644 (less the umask), and flushes it to the disk: a copy that
// could not be written, flushed or closed whole is an error (the read's, the
// write's, the flush's or the close's own).
Status copyFile(const std::string& sourcePath, const std::string& targetPath);

}  // namespace auralcrate::support
