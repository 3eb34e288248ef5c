/*
 * Recognises a source file in two steps: by its size, then by path and modification time or by
 * SHA-256. describeSource builds the record that rememberDeletedSource stores; isDeletedSource and
 * forgetDeletedSourcesOf look rows up by size and digest content only when a row has that size.
 * Digests of an open file and of bytes in memory share the same start and finish helpers, so equal
 * bytes give equal text. Stored rows keep matching only while the cleaned path, the nanosecond
 * time and the hexadecimal form are made the same way for writing and for comparing.
 */
#include "library/deleted_sources.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include "library/stored_path.h"
#include "support/clock.h"
#include "support/file_operations.h"
#include "support/hex_text.h"
#include "support/unique_fd.h"

namespace auralcrate::library {
namespace {

constexpr std::size_t kDigestReadSize = 1 << 16;

struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// Seconds and nanoseconds as one number: 5 s and 20 ns give 5000000020. The cast comes before the
// multiplication so that the product is computed in 64 bits.
std::int64_t modifiedNs(const struct stat& st) {
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextFree>;

// The context is owned from its creation, so every early return here and in the callers frees it.
// The OpenSSL digest calls report success as exactly 1.
Result<DigestContext> startSha256() {
    DigestContext context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return internal("sha256: cannot start the digest");
    return context;
}

Result<std::string> finishSha256(EVP_MD_CTX* context) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context, digest.data(), &length) != 1)
        return internal("sha256: cannot finish the digest");
    // The buffer fits the largest digest OpenSSL knows, so only the length reported is encoded: 32
    // bytes for SHA-256, which become 64 characters.
    return support::lowerHex(digest.data(), length);
}

// The SHA-256 of the whole file, read from its start whatever the offset.
Result<std::string> contentSha256(int fd) {
    auto started = startSha256();
    if (!started) return started.error();
    DigestContext context = std::move(*started);
    std::array<unsigned char, kDigestReadSize> buffer{};
    for (off_t offset = 0;;) {
        // pread takes its own offset and leaves the descriptor's position alone, so a caller can
        // go on reading where it was. A short read is fine, since the offset advances by the bytes
        // actually got.
        ssize_t n = ::pread(fd, buffer.data(), buffer.size(), offset);
        // A signal can interrupt the read before any data arrives; the same offset is then tried
        // again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return internal(std::string("sha256: read: ") + std::strerror(errno));
        if (n == 0) break;
        if (EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(n)) != 1)
            return internal("sha256: cannot digest");
        offset += n;
    }
    return finishSha256(context.get());
}

Result<std::string> contentSha256(std::string_view content) {
    auto started = startSha256();
    if (!started) return started.error();
    DigestContext context = std::move(*started);
    if (EVP_DigestUpdate(context.get(), content.data(), content.size()) != 1)
        return internal("sha256: cannot digest");
    return finishSha256(context.get());
}

}  // namespace

std::optional<DeletedSource> describeSource(const std::string& path) {
    auto file = support::openRegularFile(path);
    if (!file) return std::nullopt;
    struct stat st {};
    // Size, time and digest all come from the one open descriptor, so they describe the same file
    // even if another is renamed onto the path meanwhile.
    if (::fstat(file->get(), &st) != 0) return std::nullopt;
    auto digest = contentSha256(file->get());
    if (!digest) return std::nullopt;
    return DeletedSource{cleanPath(path), static_cast<std::int64_t>(st.st_size), modifiedNs(st), *digest};
}

Status rememberDeletedSource(db::Executor& tx, const DeletedSource& source, const std::string& title,
                             const std::string& artist) {
    // With OR REPLACE, a row that conflicts on a unique key gives way to the new one instead of
    // failing the deletion.
    auto stored = tx.exec(
        "INSERT OR REPLACE INTO deleted_sources (source_path, size, modified_ns, content_sha256, title, "
        "artist, deleted_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
        {source.path, source.size, source.modifiedNs, source.contentSha256, title, artist, unixNow()});
    if (!stored) return stored.error();
    return {};
}

Result<bool> isDeletedSource(db::Executor& db, const std::string& path, int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return support::pathError("stat", path, errno);
    // Equal content implies equal size, so this filter loses no match and spares the digest for
    // files of any other size.
    auto rows =
        db.query("SELECT source_path, modified_ns, content_sha256 FROM deleted_sources WHERE size = ?",
                 {static_cast<std::int64_t>(st.st_size)});
    if (!rows) return rows.error();
    if (rows->rows.empty()) return false;
    const std::string clean = cleanPath(path);
    for (const auto& row : rows->rows) {
        // Path and time must both agree. A file of the same size at the same path but with a newer
        // time falls through to the content test.
        if (row.text(0) == clean && row.integer(1) == modifiedNs(st)) return true;
    }
    // Reached by files that were moved, copied or touched, and by unrelated ones of equal size.
    // One digest serves the comparison with every candidate row.
    auto digest = contentSha256(fd);
    if (!digest) return digest.error();
    for (const auto& row : rows->rows) {
        if (row.text(2) == *digest) return true;
    }
    return false;
}

Result<std::int64_t> forgetDeletedSourcesOf(db::Executor& db, std::string_view content) {
    const auto size = static_cast<std::int64_t>(content.size());
    // Most uploads are no deleted song's file: their content is digested only
    // when a kept source has their size, as the pass does.
    auto sameSize = db.queryRow("SELECT 1 FROM deleted_sources WHERE size = ? LIMIT 1", {size});
    if (!sameSize) return sameSize.error();
    if (!sameSize->has_value()) return std::int64_t{0};
    auto digest = contentSha256(content);
    if (!digest) return digest.error();
    // The digest is tested as well, so a kept source that merely has the same size stays.
    return db.exec("DELETE FROM deleted_sources WHERE size = ? AND content_sha256 = ?", {size, *digest});
}

}  // namespace auralcrate::library
