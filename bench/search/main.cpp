// The catalogue search on an existing database, for each query: the two
// complete statements that scan every song (the reference: their query
// plans with the route's bound values, their row counts and the median time
// of the pair over `runs` rounds after one warm-up round), and the search by
// tiers that the route runs once the full-text index is complete (its median
// time, and whether it found the same rows). bench/search/run.sh divides the
// route's latency by these times.
//
//   bench_search <database> <runs> <query>...
//   bench_search --build-index <database without the index>
//     opens it as start-up does (the part that holds up the first answer),
//     then fills the index as the background task does, and prints both times.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "api/catalogue/search_statements.h"
#include "api/catalogue/tiered_search.h"
#include "db/open.h"
#include "library/song_search_index.h"

namespace {

using namespace auralcrate;
using Steady = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& what) {
    std::cerr << what << '\n';
    std::exit(1);
}

// The plan's rows as the sqlite3 shell prints them, indented by depth.
void printPlan(db::Database& db, const char* name, const api::Statement& statement) {
    auto plan = db.query("EXPLAIN QUERY PLAN " + statement.sql, statement.params);
    if (!plan) fail(std::string(name) + " plan: " + plan.error().message);
    std::printf("  %s statement plan:\n", name);
    std::map<std::int64_t, int> depth;
    for (const db::Row& row : plan->rows) {
        const int level = depth.contains(row.integer(1)) ? depth[row.integer(1)] + 1 : 0;
        depth[row.integer(0)] = level;
        std::printf("    %*s%s\n", 2 * level, "", row.text(3).c_str());
    }
}

db::Rows run(db::Database& db, const api::Statement& statement) {
    auto rows = db.query(statement.sql, statement.params);
    if (!rows) fail("query: " + rows.error().message);
    return std::move(*rows);
}

// The songs and albums the route finds once the index is complete.
std::pair<db::Rows, db::Rows> runTiers(db::Database& db, const std::string& query,
                                       const api::SearchTerms& terms) {
    const api::SongSearchRoute route = api::songSearchRouteFor(query);
    api::GenreLinkCount linkCount;
    auto songs = route == api::SongSearchRoute::Scan
                     ? db.query(api::songSearchStatement(terms).sql, api::songSearchStatement(terms).params)
                     : api::findSongRowsByTier(db, terms, route, linkCount);
    if (!songs) fail("songs by tier: " + songs.error().message);
    auto albums = api::findAlbumRowsByTier(db, terms, linkCount);
    if (!albums) fail("albums by tier: " + albums.error().message);
    return {std::move(*songs), std::move(*albums)};
}

std::vector<std::string> ids(const db::Rows& rows) {
    std::vector<std::string> out;
    for (const db::Row& row : rows.rows) out.push_back(row.text(0));
    return out;
}

template <typename Step>
double medianMs(int runs, Step step) {
    std::vector<double> rounds;
    for (int i = 0; i < runs; ++i) {
        const auto started = Steady::now();
        step();
        rounds.push_back(std::chrono::duration<double, std::milli>(Steady::now() - started).count());
    }
    std::sort(rounds.begin(), rounds.end());
    return rounds[rounds.size() / 2];
}

double msSince(Steady::time_point started) {
    return std::chrono::duration<double, std::milli>(Steady::now() - started).count();
}

int buildIndex(const char* path) {
    const auto opened = Steady::now();
    auto database = db::open(path);
    if (!database) fail("open: " + database.error().message);
    library::SongSearchIndex index(**database);
    if (auto checked = index.check(); !checked) fail(checked.error().message);
    const double openMs = msSince(opened);
    const auto filling = Steady::now();
    if (auto filled = index.fill(); !filled) fail(filled.error().message);
    if (!index.ready()) fail("the index is not complete after the fill");
    std::printf("index_open_ms %.1f\nindex_fill_ms %.1f\n", openMs, msSince(filling));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--build-index") return buildIndex(argv[2]);
    if (argc < 4) {
        std::cerr << "usage: bench_search <database> <runs> <query>...\n";
        return 2;
    }
    auto opened = db::open(argv[1]);
    if (!opened) fail("open: " + opened.error().message);
    db::Database& db = **opened;
    const int runs = std::max(1, std::atoi(argv[2]));

    for (int q = 3; q < argc; ++q) {
        const api::SearchTerms terms = api::searchTermsFor(argv[q]);
        const api::Statement songs = api::songSearchStatement(terms);
        const api::Statement albums = api::albumSearchStatement(terms);
        std::printf("query \"%s\" (%zu genre tokens)\n", argv[q], terms.tokenPatterns.size());
        printPlan(db, "song", songs);
        printPlan(db, "album", albums);
        const db::Rows songRows = run(db, songs);
        const db::Rows albumRows = run(db, albums);
        const double ms = medianMs(runs, [&] {
            run(db, songs);
            run(db, albums);
        });
        std::printf("statements_ms %d %.3f (%zu songs, %zu albums)\n", q - 2, ms, songRows.rows.size(),
                    albumRows.rows.size());
        const auto [tierSongs, tierAlbums] = runTiers(db, argv[q], terms);
        const bool same = ids(tierSongs) == ids(songRows) && ids(tierAlbums) == ids(albumRows);
        const double tierMs = medianMs(runs, [&] { runTiers(db, argv[q], terms); });
        std::printf("tiers_ms %d %.3f (%s)\n", q - 2, tierMs, same ? "same rows" : "DIFFERENT ROWS");
        if (!same) return 1;
    }
    return 0;
}
