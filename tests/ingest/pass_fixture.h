// A library folder, database, status hub and ingestor per test, with helpers to
// drop generated audio files into the unprocessed tree and read back songs.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ingest/ingest_fixture.h"
#include "ingest/pass.h"
#include "jobs/status_hub.h"
#include "testsupport/media_fixtures.h"

namespace auralcrate::ingest::testing {

struct StoredSong {
    std::string title;
    std::string artist;
    std::string album;
    std::string albumId;
    std::string originalPath;
    std::string processedPath;
    std::string coverPath;
    std::int64_t duration = 0;
    double lufs = 0;
    double truePeak = 0;
    std::int64_t normalizedAt = 0;
    std::string recordingMbid;
    std::string releaseMbid;
};

class PassTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        hub_ = std::make_unique<jobs::JobStatusHub>();
        remakeIngestor();
    }
    void TearDown() override {
        ingestor_.reset();
        hub_.reset();
        LibraryTest::TearDown();
    }

    ingest::ProcessSettings settings() const {
        ingest::ProcessSettings s;
        s.unprocessedDir = unprocessed_;
        s.processedDir = processed_;
        s.unprocessableDir = unprocessable_;
        s.parallel = 2;
        return s;
    }

    // A one-second tone in the unprocessed tree (relative path), tagged when
    // tags are given.
    std::string drop(const std::string& relative, const std::optional<testsupport::MediaTags>& tags = {}) {
        std::string path = unprocessed_ + "/" + relative;
        testsupport::ToneOptions options;
        options.tags = tags;
        testsupport::makeTone(path, options);
        return path;
    }

    std::vector<StoredSong> songs() {
        std::vector<StoredSong> out;
        auto rows = db_->query(
            "SELECT title, artist, album, album_id, original_path, processed_path, cover_path, duration, "
            "lufs_integrated, lufs_true_peak, normalized_at, musicbrainz_recording_id, "
            "musicbrainz_release_id "
            "FROM songs WHERE status = 'ready' ORDER BY title");
        EXPECT_TRUE(rows.ok());
        if (!rows) return out;
        for (const auto& r : rows->rows) {
            out.push_back({r.text(0), r.text(1), r.text(2), r.text(3), r.text(4), r.text(5), r.text(6),
                           r.integer(7), r.real(8), r.real(9), r.integer(10), r.text(11), r.text(12)});
        }
        return out;
    }

    // Rebuilds the ingestor, e.g. after the test changed services_.
    void remakeIngestor() {
        ingestor_ = std::make_unique<ingest::Ingestor>(*db_, *hub_, guard_, services_,
                                                       library::InsertRetry{5, std::chrono::milliseconds(0)});
    }

    std::int64_t count(const std::string& table) { return scalar("SELECT COUNT(*) FROM " + table); }

    metadata::ServiceOptions services_;
    std::unique_ptr<jobs::JobStatusHub> hub_;
    jobs::SingleRunGuard guard_;
    std::unique_ptr<ingest::Ingestor> ingestor_;
};

}  // namespace auralcrate::ingest::testing
