// The kept sources of songs the administrator deleted. Sources stay in the
// unprocessed folder by default, and the next pass would find such a source
// again and bring back a song that was deleted on purpose.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "db/database.h"
#include "support/result.h"

namespace auralcrate::library {

// A source file as the deletion found it: where it is, its size and
// modification time (the quick test), and its content (what survives a copy,
// a rename or a touch).
struct DeletedSource {
    std::string path;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::string contentSha256;  // lower-case hexadecimal
};

// The source at path as it is now; nullopt when it cannot be read (gone, or
// removed after its import): there is nothing a pass could import again.
std::optional<DeletedSource> describeSource(const std::string& path);

// Remembers the source of the deleted song (its title and artist help an
// administrator find the row), in the deletion's own transaction.
Status rememberDeletedSource(db::Executor& tx, const DeletedSource& source, const std::string& title,
                             const std::string& artist);

// Whether the file at path, open as fd, is the kept source of a deleted song:
// the same path with the same size and modification time, or the same
// content. Its content is read only when a deleted source of its size exists.
Result<bool> isDeletedSource(db::Executor& db, const std::string& path, int fd);

// Forgets every kept source with this content: the administrator uploads the
// file of a deleted song to have the song back, and the pass must import it.
// The number of sources forgotten.
Result<std::int64_t> forgetDeletedSourcesOf(db::Executor& db, std::string_view content);

}  // namespace auralcrate::library
