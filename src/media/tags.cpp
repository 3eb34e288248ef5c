#include "media/tags.h"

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

}  // namespace auralcrate::media
