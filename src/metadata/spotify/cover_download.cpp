// Client::downloadCover: the album image, written beside the final name and
// renamed into place only when complete.
#include <fmt/format.h>

#include "metadata/cover_file.h"
#include "metadata/spotify/client.h"
#include "net/url.h"
#include "support/quote_text.h"

namespace auralcrate::metadata::spotify {
namespace {

// The extension by the raw Content-Type, compared as a whole.
Result<std::string> extensionFor(const std::string& contentType) {
    if (contentType == "image/png") return std::string(".png");
    if (contentType == "image/webp") return std::string(".webp");
    return std::string(".jpg");
}

CoverFileWording wording() {
    CoverFileWording texts;
    texts.declaredTooLarge = "cover download too large: {} bytes";
    texts.writtenTooLarge = "writing cover file: cover too large: wrote {} bytes";
    texts.empty = "writing cover file: empty cover";
    texts.folderPrefix = "creating cover directory: ";
    texts.createPrefix = "creating cover file: ";
    texts.writePrefix = "writing cover file: ";
    return texts;
}

}  // namespace

Result<std::string> Client::downloadCover(const std::string& address, const std::string& folder,
                                          const std::string& baseName) const {
    if (address.empty()) return internal("empty cover URL");
    // The address comes from an outside answer: nothing but the web is fetched.
    if (!net::isHttpAddress(address)) {
        std::string scheme = address.substr(0, address.find(':'));
        return internal("downloading cover: unsupported protocol scheme " + support::quoteText(scheme));
    }
    (void)ticker_.wait();
    net::HttpRequest request;
    request.url = address;
    CoverFile cover(folder, baseName, extensionFor, wording(), true);
    net::HttpOutcome outcome = http_.send(request, cover);
    if (!outcome.ok()) return outcome.failure->error.wrap("downloading cover: ");
    if (outcome.head.status != 200) {
        return internal(fmt::format("cover download failed with status {}", outcome.head.status));
    }
    return cover.finish();
}

}  // namespace auralcrate::metadata::spotify
