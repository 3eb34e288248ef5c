// The full-text index stays equal to the songs whichever way SQLite is asked
// to write them, by the server's connection or by another program's (which
// may run with recursive triggers on, so that a replace fires the delete
// trigger too).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "db/open.h"
#include "library/song_search_index.h"
#include "testsupport/scratch_dir.h"

namespace auralcrate::library {
namespace {

// The row id is compared along with the texts. A replaced song can get a new row id, and an entry
// left under the old one would show up here.
constexpr const char* kSongTexts = "SELECT rowid, title, artist, album FROM songs ORDER BY rowid";
constexpr const char* kIndexTexts = "SELECT rowid, title, artist, album FROM song_search ORDER BY rowid";

// The writes below rely on these ids and output paths for their conflicts. All three titles
// contain "Song", which the search at the end looks for.
constexpr const char* kThreeSongs = R"sql(
INSERT INTO songs (id, title, artist, album, original_path, processed_path, duration, added_at, status) VALUES
    ('a', 'Alpha Song', 'Ann', 'First', '/o/a', '/p/a', 1, 0, 'ready'),
    ('b', 'Beta Song', 'Ben', 'Second', '/o/b', '/p/b', 1, 0, 'ready'),
    ('c', 'Gamma Song', 'Cat', 'Third', '/o/c', '/p/c', 1, 0, 'ready');
)sql";

// The braces mark where the conflict clause goes.
constexpr const char* kColumns =
    "INSERT {} INTO songs (id, title, artist, album, original_path, processed_path, duration, added_at, "
    "status) VALUES ";

// One statement to try, with the name that failures print.
struct Write {
    const char* name;
    std::string sql;
};

// Fills the marker with the conflict clause and puts the tail after the values. An empty clause
// leaves two spaces, which SQL accepts.
std::string insert(const std::string& conflict, const std::string& values, const std::string& tail = "") {
    std::string head = kColumns;
    head.replace(head.find("{}"), 2, conflict);
    return head + values + tail;
}

// Built on the first call and kept, so the returned reference stays valid. A replace may remove
// more than one song: giving 'a' the path /p/c deletes the old a and c, which leaves only the new
// a and b, and the index must lose both old entries.
const std::vector<Write>& writes() {
    static const std::vector<Write> list = {
        {"ignored insert of an existing id",
         insert("OR IGNORE", "('a', 'Other', 'X', 'Y', '/o', '/p/new', 1, 0, 'ready')")},
        {"ignored insert of an existing output path",
         insert("OR IGNORE", "('new', 'Other', 'X', 'Y', '/o', '/p/b', 1, 0, 'ready')")},
        {"upsert that updates other columns",
         insert("", "('a', 'Other', 'X', 'Y', '/o', '/p/a', 1, 0, 'ready')",
                " ON CONFLICT(id) DO UPDATE SET duration = 9")},
        {"upsert that updates the texts",
         insert("", "('b', 'Upserted Title', 'New Artist', 'Y', '/o', '/p/b', 1, 0, 'ready')",
                " ON CONFLICT(id) DO UPDATE SET title = excluded.title, artist = excluded.artist")},
        {"upsert that does nothing",
         insert("", "('c', 'Other', 'X', 'Y', '/o', '/p/c', 1, 0, 'ready')", " ON CONFLICT DO NOTHING")},
        {"replace of an existing id",
         insert("OR REPLACE", "('a', 'Replaced', 'R', 'Z', '/o', '/p/a2', 1, 0, 'ready')")},
        {"replace of another song's output path",
         insert("OR REPLACE", "('d', 'Displacer', 'D', 'Z', '/o', '/p/b', 1, 0, 'ready')")},
        {"replace that displaces two songs",
         insert("OR REPLACE", "('a', 'Both', 'D', 'Z', '/o', '/p/c', 1, 0, 'ready')")},
        {"update that replaces another song",
         "UPDATE OR REPLACE songs SET processed_path = '/p/c' WHERE id = 'a'"},
        {"plain insert", insert("", "('e', 'Epsilon', 'E', 'Z', '/o', '/p/e', 1, 0, 'ready')")},
    };
    return list;
}

class SongSearchWritersTest : public ::testing::Test {
protected:
    // A failed query is reported here and gives an empty list. Without that report, two failed
    // reads would compare as equal.
    std::vector<std::string> texts(db::Executor& db, const char* sql) {
        auto rows = db.query(sql);
        EXPECT_TRUE(rows.ok()) << rows.error().message;
        std::vector<std::string> out;
        if (!rows) return out;
        for (const auto& row : rows->rows)
            out.push_back(row.text(0) + "|" + row.text(1) + "|" + row.text(2) + "|" + row.text(3));
        return out;
    }

    testsupport::ScratchDir dir;
};

// Runs each of the ten writes with each of the three writers, on a new database every time, so
// that no write starts from what another left behind.
TEST_F(SongSearchWritersTest, EveryWayOfWritingKeepsTheIndexEqualToTheSongs) {
    enum class Writer { Server, OtherProgram, OtherProgramWithRecursiveTriggers };
    // Numbers the files library-0.db to library-29.db, one for each pairing.
    int n = 0;
    for (Writer writer : {Writer::Server, Writer::OtherProgram, Writer::OtherProgramWithRecursiveTriggers}) {
        for (const Write& write : writes()) {
            std::string path = dir.file("library-" + std::to_string(n++) + ".db");
            auto server = db::open(path);
            ASSERT_TRUE(server.ok()) << server.error().message;
            db::Database& db = **server;
            ASSERT_TRUE(db.execScript(kThreeSongs).ok());

            // Declared outside the branch below because the pointer to the writer has to stay
            // valid until the statement has run.
            std::unique_ptr<db::Database> other;
            db::Database* by = &db;
            if (writer != Writer::Server) {
                // A second connection to the same file. The triggers are part of the stored
                // schema, so they fire for this writer too.
                auto opened = db::Database::openFile(path);
                ASSERT_TRUE(opened.ok());
                other = std::move(*opened);
                if (writer == Writer::OtherProgramWithRecursiveTriggers) {
                    // SQLite keeps this setting per connection, so it has to be made on the one
                    // that writes.
                    ASSERT_TRUE(other->exec("PRAGMA recursive_triggers = ON").ok());
                }
                by = other.get();
            }
            auto written = by->exec(write.sql);
            ASSERT_TRUE(written.ok()) << write.name << ": " << written.error().message;
            // Closes the other program's connection before the server's connection reads the
            // result.
            other.reset();

            EXPECT_EQ(texts(db, kIndexTexts), texts(db, kSongTexts))
                << write.name << " by writer " << static_cast<int>(writer);
            // A new object knows nothing of the write, so check() has to look at the stored data
            // before ready() is asked. No fill() is called: the triggers alone must have kept the
            // index complete.
            SongSearchIndex index(db);
            ASSERT_TRUE(index.check().ok());
            EXPECT_TRUE(index.ready()) << write.name << " by writer " << static_cast<int>(writer);
            // A search of three letters finds every song from the index alone.
            EXPECT_EQ(
                db.queryRow("SELECT COUNT(*) FROM song_search WHERE song_search MATCH '\"Song\"'")
                    ->value()
                    .integer(0),
                db.queryRow(
                      "SELECT COUNT(*) FROM songs WHERE title LIKE '%Song%' OR artist LIKE '%Song%' OR album "
                      "LIKE '%Song%'")
                    ->value()
                    .integer(0))
                << write.name;
        }
    }
}

}  // namespace
}  // namespace auralcrate::library
