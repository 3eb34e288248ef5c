/*
 * Finds leftover temporary files by the shape of their names and deletes them below the processed
 * directory. Three shapes are known: the pass's own, audio replacements and atomic writes. The
 * name decides what is a candidate, so a loosened pattern could reach library files; passOnly
 * additionally spares recent files that do not carry the pass's own name.
 */
#include "ingest/stale_temporaries.h"

#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <system_error>

#include "support/log.h"

namespace auralcrate::ingest {
namespace {

constexpr std::string_view kPassPrefix = ".ingest-";
constexpr std::string_view kReplacementSuffix = ".opus.tmp.opus";
constexpr std::int64_t kForeignWriteAge = 3600;

// Accepts lower case only, and is true for empty text, so callers check the length first.
bool isHex(std::string_view text) {
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// "." + stem + "-" + 8 hex + ".tmp" + optional extension
bool isAtomicWriteName(std::string_view name) {
    if (!name.starts_with('.')) return false;
    // The shortest such name is ".s-" + 8 hex digits before ".tmp".
    std::size_t tmp = name.rfind(".tmp");
    if (tmp == std::string_view::npos || tmp < 11) return false;
    std::string_view ext = name.substr(tmp + 4);
    if (!ext.empty() && (ext[0] != '.' || ext.find('.', 1) != std::string_view::npos)) return false;
    // In ".a-0123abcd.tmp.json" tmp is 11, so the dash is at 2, the digits fill 3 to 10 and ext is
    // ".json".
    return name[tmp - 9] == '-' && isHex(name.substr(tmp - 8, 8));
}

}  // namespace

bool isPassTemporaryName(std::string_view name) {
    if (!name.starts_with(kPassPrefix)) return false;
    std::string_view rest = name.substr(kPassPrefix.size());
    if (rest.size() < 16 || !isHex(rest.substr(0, 16))) return false;
    std::string_view ext = rest.substr(16);
    return ext.empty() || (ext[0] == '.' && ext.find('.', 1) == std::string_view::npos);
}

bool isTemporaryName(std::string_view name) {
    return isPassTemporaryName(name) ||
           (name.size() > kReplacementSuffix.size() && name.ends_with(kReplacementSuffix)) ||
           isAtomicWriteName(name);
}

std::int64_t removeStaleTemporaries(const std::string& processedDir, bool passOnly) {
    const std::int64_t nowUnix = ::time(nullptr);
    namespace fs = std::filesystem;
    std::int64_t removed = 0;
    std::error_code ec;
    fs::recursive_directory_iterator it(processedDir, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!isTemporaryName(name)) continue;
        struct stat st {};
        // lstat does not follow links, so a symbolic link with a matching name is left alone, as
        // is a directory.
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        // Another writer may still be busy with such a file: one changed 3599 seconds ago stays,
        // one of 3600 goes. The pass's own names go at any age.
        if (passOnly && !isPassTemporaryName(name) && nowUnix - st.st_mtim.tv_sec < kForeignWriteAge)
            continue;
        std::error_code removeError;
        // False without an error means the file was already gone; it is neither counted nor
        // logged.
        if (fs::remove(it->path(), removeError)) {
            ++removed;
        } else if (removeError) {
            log::printf("Processor: failed to remove temporary {}: {}", it->path().string(),
                        removeError.message());
        }
    }
    if (removed > 0)
        log::printf("Processor: removed {} stale temporary files under {}", removed, processedDir);
    return removed;
}

}  // namespace auralcrate::ingest
