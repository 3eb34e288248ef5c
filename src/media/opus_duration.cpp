#include "media/opus_duration.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <string_view>

#include "media/audio.h"
#include "support/unique_fd.h"

namespace auralcrate::media {
namespace {

constexpr std::string_view kCapture = "OggS";
constexpr std::string_view kOpusHead = "OpusHead";
constexpr std::size_t kPageHeaderBytes = 27;  // up to and including the segment count
constexpr std::size_t kMaxPageBytes = kPageHeaderBytes + 255 + 255 * 255;
constexpr std::int64_t kOpusRate = 48000;
constexpr auto kMaxGranule = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

std::uint64_t littleEndian(const unsigned char* bytes, int count) {
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}

bool readAt(int fd, off_t offset, std::size_t length, std::string& out) {
    out.resize(length);
    std::size_t done = 0;
    while (done < length) {
        ssize_t n = ::pread(fd, out.data() + done, length - done, offset + static_cast<off_t>(done));
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

struct PageHeader {
    std::uint64_t granule = 0;
    std::uint32_t serial = 0;
    std::size_t length = 0;  // header, segment table and body
};

// The page starting at pos of buffer, when one fits completely.
std::optional<PageHeader> pageAt(std::string_view buffer, std::size_t pos) {
    if (buffer.size() - pos < kPageHeaderBytes || buffer.substr(pos, 4) != kCapture) return std::nullopt;
    const auto* p = reinterpret_cast<const unsigned char*>(buffer.data() + pos);
    if (p[4] != 0) return std::nullopt;  // stream structure version
    std::size_t segments = p[26];
    if (buffer.size() - pos < kPageHeaderBytes + segments) return std::nullopt;
    std::size_t body = 0;
    for (std::size_t i = 0; i < segments; ++i) body += p[kPageHeaderBytes + i];
    PageHeader header{littleEndian(p + 6, 8), static_cast<std::uint32_t>(littleEndian(p + 14, 4)),
                      kPageHeaderBytes + segments + body};
    if (buffer.size() - pos < header.length) return std::nullopt;
    return header;
}

// The granule position of the file's last page: samples at 48 kHz.
std::optional<std::int64_t> finalGranule(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    auto size = static_cast<std::size_t>(st.st_size);

    std::string head;
    if (!readAt(fd.get(), 0, std::min(size, kMaxPageBytes), head)) return std::nullopt;
    auto first = pageAt(head, 0);
    if (!first) return std::nullopt;
    std::string_view firstBody =
        std::string_view(head).substr(kPageHeaderBytes + static_cast<unsigned char>(head[26]));
    if (!firstBody.starts_with(kOpusHead)) return std::nullopt;

    std::size_t tailLength = std::min(size, kMaxPageBytes);
    std::string tail;
    if (!readAt(fd.get(), static_cast<off_t>(size - tailLength), tailLength, tail)) return std::nullopt;
    // The final page, found by scanning back from the end.
    for (std::size_t pos = tail.rfind(kCapture); pos != std::string::npos;
         pos = pos == 0 ? std::string::npos : tail.rfind(kCapture, pos - 1)) {
        auto page = pageAt(tail, pos);
        // Only the page that ends the file counts, so a capture pattern that
        // happens to occur inside audio data is passed over.
        if (!page || pos + page->length != tail.size()) continue;
        // Granules at or past 2^63 (the "no position" value among them) are no
        // sample count; reading them as one would give a negative duration.
        if (page->serial != first->serial || page->granule > kMaxGranule) return std::nullopt;
        return static_cast<std::int64_t>(page->granule);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::int64_t> oggOpusDurationSeconds(const std::string& path) {
    auto granule = finalGranule(path);
    if (!granule) return std::nullopt;
    return *granule / kOpusRate;
}

std::optional<std::int64_t> oggOpusDurationMs(const std::string& path) {
    auto granule = finalGranule(path);
    if (!granule) return std::nullopt;
    return *granule / (kOpusRate / 1000);
}

Result<std::int64_t> opusFileDuration(const std::string& path) {
    if (auto seconds = oggOpusDurationSeconds(path)) return *seconds;
    return getDuration(path);
}

}  // namespace auralcrate::media
