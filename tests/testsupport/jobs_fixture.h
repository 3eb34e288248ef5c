// A fresh library per test: a database opened the way the server opens it, a
// scratch folder for audio and covers, the captured program log, and helpers
// that insert the rows the jobs work on.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/database.h"
#include "db/open.h"
#include "testsupport/captured_log.h"
#include "testsupport/media_fixtures.h"
#include "testsupport/scratch_dir.h"

namespace auralcrate::jobs_testing {

// One songs row; optional columns left empty are stored as NULL. Built with
// chained setters: SongRow("s1").path(p).cover("").duration(0).
struct SongRow {
    explicit SongRow(std::string songId) : id(std::move(songId)) {}

    SongRow& titled(std::string v) {
        title = std::move(v);
        return *this;
    }
    SongRow& by(std::string v) {
        artist = std::move(v);
        return *this;
    }
    SongRow& on(std::string v) {
        album = std::move(v);
        return *this;
    }
    SongRow& path(std::string v) {
        processedPath = std::move(v);
        return *this;
    }
    SongRow& lasting(std::int64_t v) {
        duration = v;
        return *this;
    }
    SongRow& cover(std::optional<std::string> v) {
        coverPath = std::move(v);
        return *this;
    }
    SongRow& recording(std::optional<std::string> v) {
        recordingId = std::move(v);
        return *this;
    }
    SongRow& release(std::optional<std::string> v) {
        releaseId = std::move(v);
        return *this;
    }
    SongRow& withStatus(std::string v) {
        status = std::move(v);
        return *this;
    }
    SongRow& inAlbum(std::optional<std::string> v) {
        albumId = std::move(v);
        return *this;
    }
    SongRow& loudness(std::optional<double> integrated, std::optional<double> peak) {
        lufsIntegrated = integrated;
        lufsTruePeak = peak;
        return *this;
    }

    std::string id;
    std::string title = "Title";
    std::string artist = "Artist";
    std::string album = "Album";
    std::string processedPath;  // "" gives <scratch>/<id>.opus
    std::int64_t duration = 100;
    // Holds a value by default, unlike the optionals below, so a test that wants the column NULL
    // must call cover(std::nullopt).
    std::optional<std::string> coverPath = std::string();
    std::optional<std::string> recordingId;
    std::optional<std::string> releaseId;
    std::string status = "ready";
    std::optional<std::string> albumId;
    std::optional<double> lufsIntegrated;
    std::optional<double> lufsTruePeak;
};

// A tone of the given length for media fixtures.
inline testsupport::ToneOptions toneOf(double seconds) {
    testsupport::ToneOptions options;
    options.seconds = seconds;
    return options;
}

// Base of the job tests. GoogleTest builds a new object for each test, so the folder, log capture
// and database are not shared; only the template file behind freshDatabase() outlives a test.
class JobsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Creating and migrating a database takes far longer than opening a
        // copy of one, so each test starts from a copy of a fresh library.
        auto path = scratch_.file("auralcrate.db");
        // The first call of freshDatabase() creates the template and later ones reuse it. The copy
        // must precede db::open, which then finds a library whose tables exist.
        std::filesystem::copy_file(freshDatabase(), path);
        auto opened = db::open(path);
        // A fatal failure here leaves SetUp() at once with db_ still null; GoogleTest then skips
        // the test body, so db() is not dereferenced there.
        ASSERT_TRUE(opened.ok()) << opened.error().message;
        db_ = std::move(*opened);
    }

    db::Database& db() { return *db_; }
    const testsupport::ScratchDir& scratch() const { return scratch_; }

    // Writes only the row: no audio or cover file is created, so a test whose job reads the file
    // must make it at the same path. A failed insert ends this helper but not the calling test,
    // which goes on with a recorded failure.
    void insertSong(const SongRow& song) {
        // SongRow("s1") without path() gets s1.opus inside the scratch folder; a path that was set
        // is stored unchanged.
        auto processed = song.processedPath.empty() ? scratch_.file(song.id + ".opus") : song.processedPath;
        // Fifteen columns take fourteen parameters, because added_at is a literal between the
        // tenth placeholder and the one for status. A new column needs its name, its placeholder
        // and its value at the same position.
        auto inserted = db_->exec(
            "INSERT INTO songs (id, title, artist, album, original_path, processed_path, duration, "
            "cover_path, "
            "musicbrainz_recording_id, musicbrainz_release_id, added_at, status, album_id, lufs_integrated, "
            "lufs_true_peak) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1700000000, ?, ?, ?, ?)",
            {song.id, song.title, song.artist, song.album, "/in/" + song.id, processed, song.duration,
             db::nullableText(song.coverPath), db::nullableText(song.recordingId),
             db::nullableText(song.releaseId), song.status, db::nullableText(song.albumId),
             optionalReal(song.lufsIntegrated), optionalReal(song.lufsTruePeak)});
        ASSERT_TRUE(inserted.ok()) << inserted.error().message;
    }

    void exec(const std::string& sql, const db::Params& params = {}) {
        auto done = db_->exec(sql, params);
        ASSERT_TRUE(done.ok()) << sql << ": " << done.error().message;
    }

    // The first column of the first row as text ("" for NULL, "<none>" without a row).
    std::string textOf(const std::string& sql, const db::Params& params = {}) {
        auto row = db_->queryRow(sql, params);
        EXPECT_TRUE(row.ok()) << (row ? "" : row.error().message);
        if (!row || !row->has_value()) return "<none>";
        return (*row)->text(0);
    }
    // The first column of every row as text.
    std::vector<std::string> textsOf(const std::string& sql, const db::Params& params = {}) {
        std::vector<std::string> out;
        auto rows = db_->query(sql, params);
        EXPECT_TRUE(rows.ok()) << (rows ? "" : rows.error().message);
        if (rows)
            for (const auto& row : rows->rows) out.push_back(row.text(0));
        return out;
    }
    std::int64_t countOf(const std::string& sql, const db::Params& params = {}) {
        auto row = db_->queryRow(sql, params);
        EXPECT_TRUE(row.ok()) << (row ? "" : row.error().message);
        // -1 stands for a failed query or a missing row, which keeps both apart from a real count
        // of 0.
        return row && row->has_value() ? (*row)->integer(0) : -1;
    }
    std::optional<double> realOf(const std::string& sql, const db::Params& params = {}) {
        auto row = db_->queryRow(sql, params);
        EXPECT_TRUE(row.ok()) << (row ? "" : row.error().message);
        // A failed query and a missing row both give std::nullopt, but only the failed query also
        // fails the test.
        if (!row || !row->has_value()) return std::nullopt;
        return (*row)->optReal(0);
    }

    bool logged(const std::string& text) const {
        auto lines = log_.lines();
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }
    std::vector<std::string> loggedStartingWith(const std::string& prefix) const {
        std::vector<std::string> out;
        // rfind with position 0 can match only at the start, so prefix "scan" finds "scan done"
        // but not "no scan".
        for (const auto& l : log_.lines())
            if (l.rfind(prefix, 0) == 0) out.push_back(l);
        return out;
    }
    std::vector<std::string> logLines() const { return log_.lines(); }

private:
    // A database made by the server's own open, once per test program.
    static const std::string& freshDatabase() {
        static testsupport::ScratchDir dir;
        // A function-local static is initialised once, even with several threads. If the lambda
        // throws, path stays uninitialised and the next test tries again.
        static const std::string path = [] {
            auto file = dir.file("fresh.db");
            auto opened = db::open(file);
            if (!opened)
                throw std::runtime_error("cannot create the test database: " + opened.error().message);
            // opened goes out of scope on return, so the template's handle is released before the
            // file is first copied.
            return file;
        }();
        return path;
    }

    static db::Value optionalReal(const std::optional<double>& v) {
        if (v) return *v;
        return nullptr;
    }

    // Members are destroyed in reverse order: the database first, then the log capture, and the
    // folder last, so the database is released before its folder is deleted.
    testsupport::ScratchDir scratch_;
    testsupport::CapturedLog log_;
    std::unique_ptr<db::Database> db_;
};

}  // namespace auralcrate::jobs_testing
