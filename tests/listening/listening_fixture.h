// A fresh database with one user and three ready songs (240, 40 and 0
// seconds long), the cache and the history on a manual clock.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cache/cache.h"
#include "config/settings_store.h"
#include "listening/history.h"
#include "testsupport/catalogue_rows.h"
#include "testsupport/manual_clock.h"
#include "testsupport/test_database.h"

namespace auralcrate::listening::fixtures {

inline constexpr std::int64_t kNow = 1'700'000'000;
inline constexpr std::int64_t kDay = 86400;
inline const std::string kUser = "u1";

class ListeningTest : public ::testing::Test {
protected:
    ListeningTest() {
        testsupport::insertUser(*db, kUser, "alice");
        // The first pair is spelled out because the element type of the list is deduced from it;
        // the bare braces after it are then converted to the same pair type.
        for (auto [id, seconds] : {std::pair{"song-240", 240}, {"song-40", 40}, {"song-0", 0}}) {
            testsupport::SongRow song(id);
            song.duration = seconds;
            song.title = std::string("Title of ") + id;
            testsupport::insertSong(*db, song);
        }
    }
    // The assertion leaves this helper alone, not the calling test: after a failed write the test
    // is marked as failed but runs on with the old settings.
    void configure(std::int64_t windowDays, std::int64_t recencyDays) {
        config::Settings values;
        values.recHistoryWindowDays = windowDays;
        values.recencyWeightDays = recencyDays;
        ASSERT_TRUE(settings.set(values).ok());
    }
    // First column of the first row. A failing statement fails the test and gives -1; a statement
    // that finds no row gives -1 without failing anything here.
    std::int64_t scalar(const std::string& sql, const db::Params& params = {}) {
        auto row = db->queryRow(sql, params);
        EXPECT_TRUE(row.ok()) << sql;
        return row.ok() && row->has_value() ? (*row)->integer(0) : -1;
    }

    // The order of these members matters: settings is built from db, cache from clock, and history
    // from all four, so each has to be declared before the ones that take it.
    std::unique_ptr<db::Database> db = testsupport::openTestDatabase();
    testsupport::ManualClock clock{kNow};
    config::SettingsStore settings{*db};
    cache::Cache cache{clock};
    History history{*db, settings, cache, clock};
};

}  // namespace auralcrate::listening::fixtures
