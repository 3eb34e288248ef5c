#include "media/tags.h"

#include <taglib/audioproperties.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>

namespace auralcrate::media {

AudioTags readTags(const std::string& path) {
    AudioTags tags;
    try {
        TagLib::FileRef file(path.c_str(), /*readAudioProperties=*/false);
        if (file.isNull() || file.tag() == nullptr) return tags;
        const TagLib::Tag* tag = file.tag();
        tags.title = tag->title().to8Bit(true);
        tags.artist = tag->artist().to8Bit(true);
        tags.album = tag->album().to8Bit(true);
    } catch (...) {
        // TagLib does not throw by design; a damaged file must still only mean
        // "no tags" to the pass.
        return {};
    }
    return tags;
}

std::optional<std::int64_t> declaredDurationMs(const std::string& path) {
    try {
        TagLib::FileRef file(path.c_str(), /*readAudioProperties=*/true, TagLib::AudioProperties::Average);
        if (file.isNull() || file.audioProperties() == nullptr) return std::nullopt;
        int length = file.audioProperties()->lengthInMilliseconds();
        if (length <= 0) return std::nullopt;
        return length;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace auralcrate::media
