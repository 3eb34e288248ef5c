/*
 * Writes a title and several artists into an existing audio file, choosing the tag format by file
 * extension. MP3 goes to an ID3v2.4 writer; FLAC, Ogg Vorbis and Opus share one template, since
 * they all carry a Xiph comment. Old artist values are removed first in both paths, so the given
 * list replaces them.
 */
#include "testsupport/artist_tag_writers.h"

#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

namespace auralcrate::testsupport {
namespace {

TagLib::String utf8(const std::string& text) {
    return TagLib::String(text, TagLib::String::UTF8);
}

bool writeId3v24(const std::string& path, const std::vector<std::string>& artists, const std::string& title) {
    TagLib::MPEG::File file(path.c_str());
    if (!file.isValid()) return false;
    // The argument true creates the tag when the file has none.
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
    tag->setTitle(utf8(title));
    tag->removeFrames("TPE1");
    TagLib::StringList values;
    for (const auto& artist : artists) values.append(utf8(artist));
    auto* frame = new TagLib::ID3v2::TextIdentificationFrame("TPE1", TagLib::String::UTF8);
    frame->setText(values);
    tag->addFrame(frame);  // the tag owns the frame
    // StripOthers drops other tag kinds from the file, so no older artist value survives there for
    // a reader to pick up.
    return file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v4);
}

void addVorbisFields(TagLib::Ogg::XiphComment* comment, const std::vector<std::string>& artists,
                     const std::string& title) {
    // addField replaces existing values by default, which suits the single title. The artists need
    // replace=false, or each would overwrite the one before.
    comment->addField("TITLE", utf8(title));
    comment->removeFields("ARTIST");
    for (const auto& artist : artists) comment->addField("ARTIST", utf8(artist), /*replace=*/false);
}

template <typename File>
bool writeVorbis(File& file, TagLib::Ogg::XiphComment* comment, const std::vector<std::string>& artists,
                 const std::string& title) {
    if (!file.isValid() || comment == nullptr) return false;
    addVorbisFields(comment, artists, title);
    return file.save();
}

}  // namespace

bool writeArtistValues(const std::string& path, const std::vector<std::string>& artists,
                       const std::string& title) {
    // The path must contain a dot, as substr throws for npos. The match is case-sensitive:
    // "a.flac" is handled, "a.FLAC" returns false.
    const std::string ext = path.substr(path.rfind('.'));
    if (ext == ".mp3") return writeId3v24(path, artists, title);
    if (ext == ".flac") {
        TagLib::FLAC::File file(path.c_str());
        return writeVorbis(file, file.xiphComment(true), artists, title);
    }
    if (ext == ".ogg") {
        TagLib::Ogg::Vorbis::File file(path.c_str());
        return writeVorbis(file, file.tag(), artists, title);
    }
    if (ext == ".opus") {
        TagLib::Ogg::Opus::File file(path.c_str());
        return writeVorbis(file, file.tag(), artists, title);
    }
    return false;
}

}  // namespace auralcrate::testsupport
