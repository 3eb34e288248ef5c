// Where the metadata clients connect and how they identify themselves: the
// production services by default; tests point them at fakes. The ingest pass
// and the enrichment job take the same options.
#pragma once

#include "metadata/coverartarchive/client.h"
#include "metadata/musicbrainz/client.h"
#include "metadata/spotify/client.h"

namespace auralcrate::metadata {

struct ServiceOptions {
    spotify::ClientOptions spotify;
    musicbrainz::ClientOptions musicBrainz;
    coverartarchive::ClientOptions coverArt;
};

}  // namespace auralcrate::metadata
