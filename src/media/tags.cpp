#include "media/tags.h"

#include <taglib/audioproperties.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>
#include <taglib/tpropertymap.h>
#include <taglib/wavfile.h>

#include "support/unicode_text.h"

namespace auralcrate::media {
namespace {

// The separator the artist text puts between the values of a multi-value
// artist tag; the artist splitting reads it back as the same names.
constexpr std::string_view kArtistValueSeparator = ", ";

// The artist text: a tag with several values (an ID3v2.4 TPE1 frame holding
// more than one, several Vorbis ARTIST fields) gives them all, in order,
// joined so that the artist splitting yields each of them. TagLib's joined
// text puts a bare space between them, which made one name of two. A single
// value is taken as it is.
std::string artistText(const TagLib::File& file, const TagLib::Tag& tag) {
    const TagLib::PropertyMap properties = file.properties();
    auto it = properties.find("ARTIST");
    if (it == properties.end() || it->second.size() < 2) return tag.artist().to8Bit(true);
    std::string joined;
    for (const TagLib::String& value : it->second) {
        std::string name = text::trimSpace(value.to8Bit(true));
        if (name.empty()) continue;
        if (!joined.empty()) joined += kArtistValueSeparator;
        joined += name;
    }
    return joined;
}

// A WAV's tag is its ID3v2 chunk; many files carry their texts in the RIFF
// INFO list instead (ffmpeg and many rippers write them there), which then
// fills what the ID3v2 chunk leaves empty.
const TagLib::Tag* riffInfoOf(TagLib::File* file) {
    auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file);
    return wav != nullptr && wav->hasInfoTag() ? wav->InfoTag() : nullptr;
}

}  // namespace

AudioTags readTags(const std::string& path) {
    AudioTags tags;
    try {
        TagLib::FileRef file(path.c_str(), /*readAudioProperties=*/false);
        if (file.isNull() || file.tag() == nullptr) return tags;
        const TagLib::Tag* tag = file.tag();
        tags.title = tag->title().to8Bit(true);
        tags.artist = artistText(*file.file(), *tag);
        tags.album = tag->album().to8Bit(true);
        if (const TagLib::Tag* info = riffInfoOf(file.file())) {
            if (tags.title.empty()) tags.title = info->title().to8Bit(true);
            if (tags.artist.empty()) tags.artist = info->artist().to8Bit(true);
            if (tags.album.empty()) tags.album = info->album().to8Bit(true);
        }
    } catch (...) {
        // TagLib does not throw by design; a damaged file must still only mean
        // "no tags" to the pass.
        return {};
    }
    return tags;
}

namespace {

// A positive figure the file's audio headers declare, read without decoding;
// none when TagLib cannot read them or the figure is not positive.
template <typename Read>
std::optional<int> declaredFigure(const std::string& path, TagLib::AudioProperties::ReadStyle style,
                                  Read read) {
    try {
        TagLib::FileRef file(path.c_str(), /*readAudioProperties=*/true, style);
        if (file.isNull() || file.audioProperties() == nullptr) return std::nullopt;
        const int figure = read(*file.audioProperties());
        if (figure <= 0) return std::nullopt;
        return figure;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<std::int64_t> declaredDurationMs(const std::string& path) {
    return declaredFigure(path, TagLib::AudioProperties::Average,
                          [](const TagLib::AudioProperties& audio) { return audio.lengthInMilliseconds(); });
}

std::optional<int> declaredChannels(const std::string& path) {
    return declaredFigure(path, TagLib::AudioProperties::Fast,
                          [](const TagLib::AudioProperties& audio) { return audio.channels(); });
}

}  // namespace auralcrate::media
