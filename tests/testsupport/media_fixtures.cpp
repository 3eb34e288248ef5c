/*
 * Builds ffmpeg argument lists for synthetic inputs and runs them through runFfmpeg(), which adds
 * the common options and the output path and turns a failure into an exception. makeTaggedFile()
 * goes through makeTone(), so tags and pictures are handled in one place.
 */
#include "testsupport/media_fixtures.h"

#include <fmt/format.h>

#include <stdexcept>
#include <vector>

#include "media/process_runner.h"

namespace auralcrate::testsupport {
namespace {

namespace fs = std::filesystem;

void runFfmpeg(std::vector<std::string> args, const fs::path& output) {
    if (output.has_parent_path()) fs::create_directories(output.parent_path());
    std::vector<std::string> full = {"-nostdin", "-hide_banner", "-loglevel", "error"};
    // The caller's inputs and output options come before the output path, as ffmpeg applies
    // options to the file that follows them. -y replaces an existing file, since -nostdin rules
    // out a prompt.
    full.insert(full.end(), args.begin(), args.end());
    full.push_back("-y");
    full.push_back(fs::absolute(output).string());
    auto run = auralcrate::media::runProgram("ffmpeg", full, auralcrate::media::Capture::BothStreams);
    if (!run.status.ok()) {
        throw std::runtime_error("generating " + output.string() + " failed: " + run.status.error().message +
                                 "\n" + run.output);
    }
}

void addTags(std::vector<std::string>& args, const MediaTags& tags) {
    for (const auto& [key, value] : {std::pair{"title", &tags.title}, std::pair{"artist", &tags.artist},
                                     std::pair{"album", &tags.album}, std::pair{"genre", &tags.genre}}) {
        // An empty field adds no option, so no blank tag is asked for.
        if (value->empty()) continue;
        args.push_back("-metadata");
        args.push_back(std::string(key) + "=" + *value);
    }
}

}  // namespace

void makeTone(const fs::path& path, const ToneOptions& options) {
    std::vector<std::string> args = {
        "-f", "lavfi", "-i",
        fmt::format("sine=frequency={}:sample_rate=48000:duration={}", options.frequency, options.seconds)};
    if (options.picture) {
        args.insert(args.end(), {"-i", fs::absolute(*options.picture).string(), "-map", "0:a", "-map", "1:v",
                                 "-c:v", "copy", "-disposition:v", "attached_pic"});
        if (path.extension() == ".mp3") args.insert(args.end(), {"-id3v2_version", "3"});
    }
    // Tags are output options, so they follow the last -i.
    if (options.tags) addTags(args, *options.tags);
    runFfmpeg(args, path);
}

void makeSilence(const fs::path& path, double seconds) {
    runFfmpeg({"-f", "lavfi", "-i", "anullsrc=r=48000:cl=mono", "-t", fmt::format("{}", seconds)}, path);
}

void makeImage(const fs::path& path, int width, int height) {
    // testsrc runs on without end, so one frame is taken, and -update 1 writes it to the plain
    // name instead of a numbered sequence.
    runFfmpeg({"-f", "lavfi", "-i", fmt::format("testsrc=size={}x{}:rate=1", width, height), "-frames:v", "1",
               "-update", "1"},
              path);
}

void makeTaggedFile(const fs::path& path, const MediaTags& tags, double seconds) {
    ToneOptions options;
    options.seconds = seconds;
    options.tags = tags;
    makeTone(path, options);
}

}  // namespace auralcrate::testsupport
