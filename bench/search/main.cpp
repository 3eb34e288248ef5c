// The two statements of the catalogue search on an existing database, as the
// route builds them for each query: their query plans (EXPLAIN QUERY PLAN with
// the route's bound values), their row counts and the median time of the pair
// in this process over `runs` rounds after one warm-up round. bench/search/run.sh
// divides the route's latency by that time.
//
//   bench_search <database> <runs> <query>...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "api/catalogue/search_statements.h"
#include "db/open.h"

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

std::size_t run(db::Database& db, const api::Statement& statement) {
    auto rows = db.query(statement.sql, statement.params);
    if (!rows) fail("query: " + rows.error().message);
    return rows->rows.size();
}

}  // namespace

int main(int argc, char** argv) {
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
        const std::size_t songRows = run(db, songs);
        const std::size_t albumRows = run(db, albums);
        std::vector<double> rounds;
        for (int i = 0; i < runs; ++i) {
            const auto started = Steady::now();
            run(db, songs);
            run(db, albums);
            rounds.push_back(std::chrono::duration<double, std::milli>(Steady::now() - started).count());
        }
        std::sort(rounds.begin(), rounds.end());
        const double ms = rounds[rounds.size() / 2];
        std::printf("statements_ms %d %.3f (%zu songs, %zu albums)\n", q - 2, ms, songRows, albumRows);
    }
    return 0;
}
