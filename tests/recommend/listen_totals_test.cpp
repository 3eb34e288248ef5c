// The user's listens summed per song while they are stepped give what the
// grouped statement gives, to the last bit and in the same order, for every
// combination of mode, window and decay.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "recommend/listen_totals.h"
#include "recommend_fixture.h"

namespace auralcrate::recommend {
namespace {

using fixtures::kDay;
using fixtures::kNow;
using fixtures::kUser;

// The sums as one grouped statement, the form the totals are defined by.
std::string groupedText(db::Database& db, const std::string& mode, const ListenWindow& window) {
    db::Params params;
    std::string weight = "1.0";
    if (window.decayDays > 0) {
        weight = "MAX(0, 1 - ((? - played_at) / 86400.0) / ?)";
        params.emplace_back(window.now);
        params.emplace_back(static_cast<double>(window.decayDays));
    }
    std::string inMode = "1";
    if (!mode.empty()) {
        inMode = "listening_mode = ?";
        params.emplace_back(mode);
    }
    params.emplace_back(kUser);
    params.emplace_back(window.since);
    auto rows = db.query(fmt::format("SELECT song_id, SUM(w), SUM(CASE WHEN skipped = 1 THEN w ELSE 0 END), "
                                     "SUM(CASE WHEN in_mode THEN w ELSE 0 END), "
                                     "SUM(CASE WHEN in_mode AND skipped = 1 THEN w ELSE 0 END), "
                                     "MAX(COALESCE(in_mode, 0)), MAX(played_at) "
                                     "FROM (SELECT song_id, skipped, played_at, {} AS w, {} AS in_mode "
                                     "FROM listening_history WHERE user_id = ? AND played_at >= ?) "
                                     "GROUP BY song_id",
                                     weight, inMode),
                         params);
    EXPECT_TRUE(rows.ok());
    // Reserved for the rows, as the totals were always built: the order of
    // the songs in the map decides the order of the affinity sums.
    ListenTotals totals;
    if (rows.ok()) totals.reserve(rows->rows.size());
    for (const db::Row& row : rows.ok() ? rows->rows : std::vector<db::Row>{}) {
        SongListenTotals& song = totals[row.text(0)];
        song.all = {row.real(1), row.real(2), true};
        if (row.integer(5) == 1) song.inMode = {row.real(3), row.real(4), true};
        song.lastPlayedAt = row.integer(6);
    }
    std::string out;
    for (const auto& [id, song] : totals)
        out +=
            fmt::format("{} {:a} {:a} {} {:a} {:a} {} {}\n", id, song.all.total, song.all.skips, song.all.any,
                        song.inMode.total, song.inMode.skips, song.inMode.any, song.lastPlayedAt);
    return out;
}

std::string loadedText(db::Database& db, const std::string& mode, const ListenWindow& window) {
    auto totals = loadListenTotals(db, kUser, mode, window);
    EXPECT_TRUE(totals.ok());
    std::string out;
    for (const auto& [id, song] : totals.ok() ? *totals : ListenTotals{})
        out +=
            fmt::format("{} {:a} {:a} {} {:a} {:a} {} {}\n", id, song.all.total, song.all.skips, song.all.any,
                        song.inMode.total, song.inMode.skips, song.inMode.any, song.lastPlayedAt);
    return out;
}

class ListenTotalsTest : public fixtures::RecommendTest {
protected:
    ListenTotalsTest() {
        testsupport::insertUser(*db, "u2", "bob");
        // Several listens per song at times whose weights do not add up
        // exactly, some past the decay, skips and modes mixed.
        const Status filled = db->execScript(fmt::format(
            R"sql(
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 29)
INSERT INTO songs (id, title, artist, album, original_path, processed_path, duration, added_at, status)
SELECT printf('t%02d', i), 'T', 'A', 'X', '/o/' || i, '/p/' || i, 200, 0, 'ready' FROM n;
WITH RECURSIVE n(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM n WHERE k < 799)
INSERT INTO listening_history (id, user_id, song_id, played_at, listened_ms, skipped, listening_mode)
SELECT 'x' || k, CASE WHEN k % 7 = 3 THEN 'u2' ELSE '{user}' END, printf('t%02d', (k * 13) % 29),
       {now} - (k * 104729) % (50 * 86400), k % 5, CASE WHEN k % 3 = 1 THEN 1 ELSE 0 END,
       CASE k % 5 WHEN 0 THEN 'default' WHEN 1 THEN 'focus' WHEN 2 THEN 'party' WHEN 3 THEN NULL ELSE 'Default' END
FROM n;
)sql",
            fmt::arg("now", kNow), fmt::arg("user", kUser)));
        EXPECT_TRUE(filled.ok()) << filled.error().message;
    }

    void expectSameAsGrouped() {
        struct Case {
            const char* mode;
            std::int64_t since;
            std::int64_t decayDays;
        };
        const Case cases[] = {
            {"default", 0, 30}, {"default", kNow - 20 * kDay, 30}, {"focus", 0, 0},
            {"", 0, 30},        {"", kNow - 10 * kDay, 0},         {"sleep", 0, 7},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(fmt::format("mode '{}' since {} decay {}", c.mode, c.since, c.decayDays));
            const ListenWindow window{kNow, c.since, c.decayDays};
            const std::string expected = groupedText(*db, c.mode, window);
            EXPECT_FALSE(expected.empty());
            EXPECT_EQ(loadedText(*db, c.mode, window), expected);
        }
    }
};

TEST_F(ListenTotalsTest, SumsAndOrderAreTheGroupedStatements) {
    expectSameAsGrouped();
}

TEST_F(ListenTotalsTest, ATimeThatIsNoIntegerIsSummedAsTheStatementSumsIt) {
    // A text time sorts above every number, so its song's latest play is
    // the text (read as 0) to the statement.
    const db::Value odd[] = {static_cast<double>(kNow) - 1000.5, std::string("soon")};
    for (const db::Value& playedAt : odd) {
        ASSERT_TRUE(db->exec("INSERT INTO listening_history (id, user_id, song_id, played_at, skipped) "
                             "VALUES ('odd', ?, 't03', ?, 1)",
                             {kUser, playedAt})
                        .ok());
        expectSameAsGrouped();
        ASSERT_TRUE(db->exec("DELETE FROM listening_history WHERE id = 'odd'").ok());
    }
}

}  // namespace
}  // namespace auralcrate::recommend
