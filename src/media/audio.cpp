#include "media/audio.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "media/file_argument.h"
#include "media/length_shortfall.h"
#include "media/opus_duration.h"
#include "media/process_runner.h"
#include "media/tags.h"
#include "support/decimal_text.h"
#include "support/file_operations.h"
#include "support/json_parse.h"
#include "support/quote_text.h"
#include "support/unicode_text.h"

namespace auralcrate::media {
namespace {

// What ffmpeg prints (at its default log level) for every packet of the input
// its decoder refused, followed by the stream number and the reason.
constexpr std::string_view kDecodingErrorLine = "Error while decoding stream #";

// What ffmpeg prints when its output could not be written whole.
constexpr std::array<std::string_view, 6> kWriteErrorLines = {
    "Error writing trailer",        "Error closing file",    "No space left on device",
    "av_interleaved_write_frame()", "Error muxing a packet", "Error submitting a packet to the muxer"};

// The most libopus encodes for one channel.
constexpr int kOpusMaxKbpsPerChannel = 256;

constexpr const char* kLoudnormFilter = "loudnorm=I=-14:TP=-1:LRA=11:print_format=json";

// Every member of the loudness report is a text; another type makes the report unreadable.
constexpr std::array<const char*, 10> kReportMembers = {
    "input_i",   "input_tp",   "input_lra",     "input_thresh",       "output_i",
    "output_tp", "output_lra", "output_thresh", "normalization_type", "target_offset"};

// A report member as a number; missing or unreadable members count as 0, while
// "-inf", "inf" and "nan" pass through.
double reportNumber(const nlohmann::json& report, const char* member) {
    auto it = report.find(member);
    if (it == report.end() || !it->is_string()) return 0;
    auto value = support::parseDecimal(it->get_ref<const std::string&>());
    return value ? *value : 0;
}

Result<LoudnessInfo> parseLoudnessReport(const std::string& captured) {
    std::size_t open = captured.rfind('{');
    std::size_t close = captured.rfind('}');
    if (open == std::string::npos || close == std::string::npos || open > close) {
        return internal("could not find loudnorm JSON output");
    }
    const nlohmann::json report =
        jsonread::parseBounded(std::string_view(captured).substr(open, close - open + 1));
    if (report.is_discarded())
        return internal("failed to parse loudnorm output: not JSON, or nested too deeply");
    if (!report.is_object()) return internal("failed to parse loudnorm output: the report is not an object");
    for (const char* member : kReportMembers) {
        auto it = report.find(member);
        if (it != report.end() && !it->is_string() && !it->is_null()) {
            return internal(fmt::format("failed to parse loudnorm output: member {} is not a text",
                                        support::quoteText(member)));
        }
    }
    return LoudnessInfo{reportNumber(report, "input_i"), reportNumber(report, "input_tp"),
                        reportNumber(report, "input_lra")};
}

// The three tags, set on the file and on its audio stream. An Ogg source
// (Vorbis, Opus) keeps its tags on the stream, and ffmpeg writes a copied
// stream tag over a file tag given here, so a tag set only on the file would
// lose to the source's own (a corrected title would never reach the stored
// file). Set on both, the given tags win for every source while the source's
// other tags (genre, date ...) are kept.
void appendTagArguments(std::vector<std::string>& arguments, const std::string& title,
                        const std::string& artist, const std::string& album) {
    for (const char* target : {"-metadata", "-metadata:s:a"}) {
        arguments.insert(arguments.end(),
                         {target, "title=" + title, target, "artist=" + artist, target, "album=" + album});
    }
}

// The line of the output holding `at`.
std::string_view lineAround(std::string_view text, std::size_t at) {
    std::size_t start = text.rfind('\n', at);
    start = start == std::string_view::npos ? 0 : start + 1;
    std::size_t end = text.find_first_of("\r\n", at);
    return text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

// A written Opus file that is not what ffmpeg said it made.
Status checkWrittenWhole(std::string_view output, const std::string& targetPath, const char* what) {
    for (std::string_view line : kWriteErrorLines) {
        if (std::size_t at = output.find(line); at != std::string_view::npos)
            return internal(
                fmt::format("{}: the output was not written whole: {}", what, lineAround(output, at)));
    }
    const auto encoded = reportedEncodedMs(output);
    if (!encoded) return {};
    const auto written = oggOpusDurationMs(targetPath);
    if (!written || fallsShort(*encoded, *written)) {
        return internal(fmt::format("{}: the output holds {} ms of the {} ms encoded", what,
                                    written ? std::to_string(*written) : std::string("no readable audio"),
                                    *encoded));
    }
    return {};
}

}  // namespace

bool reportsWriteErrors(std::string_view ffmpegOutput) {
    return std::any_of(kWriteErrorLines.begin(), kWriteErrorLines.end(), [&](std::string_view line) {
        return ffmpegOutput.find(line) != std::string_view::npos;
    });
}

std::optional<std::int64_t> reportedEncodedMs(std::string_view ffmpegOutput) {
    // Progress lines end with a carriage return, so the last one is the final figure.
    const std::size_t at = ffmpegOutput.rfind(" time=");
    if (at == std::string_view::npos) return std::nullopt;
    int hours = 0, minutes = 0, seconds = 0, hundredths = 0;
    const std::string field(ffmpegOutput.substr(at + 6, 11));
    if (std::sscanf(field.c_str(), "%d:%d:%d.%2d", &hours, &minutes, &seconds, &hundredths) != 4)
        return std::nullopt;
    if (hours < 0 || minutes < 0 || seconds < 0 || hundredths < 0) return std::nullopt;
    return ((static_cast<std::int64_t>(hours) * 60 + minutes) * 60 + seconds) * 1000 + hundredths * 10;
}

int encoderKbps(int kbps, std::optional<int> channels) {
    return std::min(kbps, kOpusMaxKbpsPerChannel * std::max(channels.value_or(1), 1));
}

Result<std::string> transcodeToOpusCaptured(const std::string& sourcePath, const std::string& targetPath,
                                            int kbps, const std::string& title, const std::string& artist,
                                            const std::string& album) {
    const int rate = encoderKbps(kbps, declaredChannels(sourcePath));
    std::vector<std::string> arguments = {"-i",   fileArgument(sourcePath), "-c:a", "libopus",
                                          "-b:a", fmt::format("{}k", rate), "-vn"};
    appendTagArguments(arguments, title, artist, album);
    arguments.insert(arguments.end(), {"-y", fileArgument(targetPath)});
    auto run = runProgram("ffmpeg", arguments, Capture::BothStreams);
    if (!run.status)
        return internal("ffmpeg failed: " + run.status.error().message + "\nOutput: " + run.output);
    if (Status whole = checkWrittenWhole(run.output, targetPath, "ffmpeg"); !whole) return whole.error();
    return std::move(run.output);
}

Status transcodeToOpus(const std::string& sourcePath, const std::string& targetPath, int kbps,
                       const std::string& title, const std::string& artist, const std::string& album) {
    auto done = transcodeToOpusCaptured(sourcePath, targetPath, kbps, title, artist, album);
    if (!done) return done.error();
    return {};
}

Result<std::int64_t> storeOpusAsItIs(const std::string& sourcePath, const std::string& targetPath,
                                     const std::string& title, const std::string& artist,
                                     const std::string& album) {
    if (Status copied = support::copyFile(sourcePath, targetPath); !copied)
        return copied.error().wrap("copy opus: ");
    const AudioTags own = readTags(targetPath);
    if (text::trimSpace(own.title) == title && text::trimSpace(own.artist) == artist &&
        text::trimSpace(own.album) == album) {
        // A byte copy, checked whole by the copy; its length is what it decodes to.
        auto decoded = decodedDurationMs(targetPath);
        if (!decoded) return decoded.error().wrap("copy opus: ");
        return *decoded;
    }
    // The packets the copy must hold: what the source decodes to, not what
    // its last page claims.
    auto sourceMs = decodedDurationMs(sourcePath);
    if (!sourceMs) return sourceMs.error().wrap("retag opus: ");
    std::vector<std::string> arguments = {"-i", fileArgument(sourcePath), "-map", "0:a", "-c", "copy"};
    appendTagArguments(arguments, title, artist, album);
    arguments.insert(arguments.end(), {"-f", "opus", "-y", fileArgument(targetPath)});
    auto run = runProgram("ffmpeg", arguments, Capture::BothStreams);
    if (!run.status)
        return internal("retag opus: ffmpeg failed: " + run.status.error().message +
                        "\nOutput: " + run.output);
    if (Status whole = checkWrittenWhole(run.output, targetPath, "retag opus"); !whole) return whole.error();
    // A copy of packets reports no progress line of its own to go by.
    const auto written = oggOpusDurationMs(targetPath);
    if (!written || fallsShort(*sourceMs, *written))
        return internal("retag opus: the output was not written whole");
    return *sourceMs;
}

Result<std::int64_t> decodedDurationMs(const std::string& path) {
    auto run = runProgram("ffmpeg", {"-i", fileArgument(path), "-map", "0:a", "-f", "null", "-"},
                          Capture::BothStreams);
    if (!run.status)
        return internal("ffmpeg failed: " + run.status.error().message + "\nOutput: " + run.output);
    auto decoded = reportedEncodedMs(run.output);
    if (!decoded) return internal("ffmpeg reported no decoded length");
    return *decoded;
}

bool reportsDecodingErrors(std::string_view ffmpegOutput) {
    return ffmpegOutput.find(kDecodingErrorLine) != std::string_view::npos;
}

Result<std::int64_t> getDuration(const std::string& path) {
    auto run = runProgram("ffprobe",
                          {"-v", "error", "-show_entries", "format=duration", "-of",
                           "default=noprint_wrappers=1:nokey=1", fileArgument(path)},
                          Capture::Output);
    if (!run.status) return run.status.error();
    std::string printed = text::trimSpace(run.output);
    auto seconds = support::parseDecimal(printed);
    if (!seconds) return seconds.error();
    // A duration that is negative, not finite or does not fit would truncate to nonsense.
    double value = std::trunc(*seconds);
    if (!std::isfinite(value) || value < 0 || value >= 9.2e18) {
        return invalid("invalid duration " + support::quoteText(printed));
    }
    return static_cast<std::int64_t>(value);
}

Result<LoudnessInfo> analyzeLoudness(const std::string& path) {
    auto run = runProgram("ffmpeg", {"-i", fileArgument(path), "-af", kLoudnormFilter, "-f", "null", "-"},
                          Capture::BothStreams);
    if (!run.status) return internal("ffmpeg loudness analysis failed: " + run.status.error().message);
    return parseLoudnessReport(run.output);
}

}  // namespace auralcrate::media
