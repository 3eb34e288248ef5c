/*
 * Finds or makes the cover image of an album folder. An entry already at the target path ends the
 * work at once; otherwise the first candidate name that is a regular file goes either through a
 * plain copy or through ffmpeg. The conversion writes to a temporary sibling of the target and
 * commits it only after the result passes a check. Each failure on the way ends as a log line and
 * an empty string.
 */
#include "ingest/covers.h"

#include <sys/stat.h>
#include <webp/decode.h>

#include <filesystem>
#include <optional>

#include "ingest/walk.h"
#include "library/stored_path.h"
#include "media/file_argument.h"
#include "media/process_runner.h"
#include "support/atomic_file.h"
#include "support/file_operations.h"
#include "support/log.h"
#include "support/unicode_text.h"

namespace auralcrate::ingest {
namespace {

namespace fs = std::filesystem;

constexpr const char* kCoverFileName = "cover.webp";
constexpr const char* kWebpQuality = "85";

std::string joinPath(const std::string& folder, const std::string& name) {
    return library::joinPath({folder, name});
}

// Follows symbolic links, so a dangling link counts as absent, while an entry of another kind,
// even a directory, counts as present.
bool pathExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool isRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The order of the names decides: with both cover.jpg and folder.png present, cover.jpg wins. A
// directory named cover.png is passed over and the next name is tried.
std::optional<std::string> firstCandidate(const std::string& sourceFolder) {
    for (const auto& name : coverCandidateNames()) {
        std::string path = joinPath(sourceFolder, name);
        if (isRegularFile(path)) return path;
    }
    return std::nullopt;
}

std::string copyWebpCover(const std::string& found, const std::string& target) {
    auto bytes = support::readWholeFile(found);
    // A read error is carried into the status, so failed reads and failed writes share the one log
    // line below.
    Status written = bytes ? support::writeFileAtomically(target, *bytes) : Status(bytes.error());
    if (!written) {
        log::line("Failed to copy webp cover: " + written.error().message);
        return "";
    }
    return target;
}

void logConversionFailure(const std::string& error, const std::string& output) {
    log::line("Failed to convert cover to webp: " + error + "\nOutput: " + output);
}

// ffmpeg reads a "%" in an image name as the start of a frame-number pattern
// ("cover%d.png"), so such a file is handed over as a copy with a plain name.
Result<std::optional<support::TemporarySibling>> stagedInput(const std::string& found,
                                                             const std::string& target) {
    // An empty optional is success too: the caller then hands ffmpeg the found path itself.
    if (found.find('%') == std::string::npos) return std::optional<support::TemporarySibling>{};
    auto bytes = support::readWholeFile(found);
    if (!bytes) return bytes.error();
    // The whole path counts, folders included: /in/100%/cover.png is staged under a name based on
    // cover-source.png in the target's folder.
    fs::path stagedName = fs::path(target).replace_filename("cover-source" + lowerExtension(found));
    auto staged = support::TemporarySibling::create(stagedName.string());
    if (!staged) return staged.error();
    if (auto written = support::writeAll(staged->fd(), *bytes, staged->path()); !written)
        return written.error();
    staged->closeFile();
    return std::optional<support::TemporarySibling>(std::move(*staged));
}

// A run that ends well but leaves no decodable image (an input without frames
// gives an empty file) must not become the cover that every later song reuses.
bool holdsWebpImage(const std::string& path) {
    auto bytes = support::readWholeFile(path);
    if (!bytes || bytes->empty()) return false;
    int width = 0;
    int height = 0;
    // Reads only the WebP header and gives 0 when it is invalid; the pixels are not decoded and
    // the sizes are not used.
    return WebPGetInfo(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size(), &width, &height) != 0;
}

std::string convertCover(const std::string& found, const std::string& target) {
    auto output = support::TemporarySibling::create(target);
    if (!output) {
        logConversionFailure(output.error().message, "");
        return "";
    }
    // ffmpeg opens the file by its path, so this descriptor is not needed. The file already exists
    // by then, which is why the arguments include -y.
    output->closeFile();
    auto staged = stagedInput(found, target);
    if (!staged) {
        logConversionFailure(staged.error().message, "");
        return "";
    }
    const std::string& input = staged->has_value() ? (*staged)->path() : found;
    auto run = media::runProgram("ffmpeg",
                                 {"-i", media::fileArgument(input), "-c:v", "libwebp", "-quality",
                                  kWebpQuality, "-y", media::fileArgument(output->path())},
                                 media::Capture::BothStreams);
    if (!run.status) {
        logConversionFailure(run.status.error().message, run.output);
        return "";
    }
    if (!holdsWebpImage(output->path())) {
        logConversionFailure("no image was written", run.output);
        return "";
    }
    // Until this point nothing stands at the target, so a failed run leaves the next call free to
    // try again.
    if (auto committed = output->commit(); !committed) {
        logConversionFailure(committed.error().message, run.output);
        return "";
    }
    return target;
}

}  // namespace

const std::vector<std::string>& coverCandidateNames() {
    // Built once, on the first call: 5 base names, 4 extensions and 2 spellings give 40 names.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (std::string base : {"cover", "folder", "album", "front", "artwork"}) {
            std::string upper = base;
            // Works only for the letters a to z, which is all the base names above may hold.
            for (char& c : upper) c = static_cast<char>(c - 'a' + 'A');
            for (const char* extension : {".png", ".jpg", ".jpeg", ".webp"}) {
                out.push_back(base + extension);
                out.push_back(upper + extension);
            }
        }
        return out;
    }();
    return names;
}

std::string findAndProcessCover(const std::string& sourceFolder, const std::string& albumFolder) {
    std::string target = joinPath(albumFolder, kCoverFileName);
    // Checked before the source folder is searched, so a cover in place is never replaced here.
    if (pathExists(target)) return target;
    auto found = firstCandidate(sourceFolder);
    if (!found) return "";
    if (lowerExtension(*found) == ".webp") return copyWebpCover(*found, target);
    return convertCover(*found, target);
}

}  // namespace auralcrate::ingest
