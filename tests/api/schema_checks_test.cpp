/*
 * Runs tableExists and columnExists against two kinds of database. The first is an executor whose
 * statements all fail, so its call count shows whether a lookup sent a statement at all. The
 * second is a database made by db::open, where the answers come from the real schema. In both, a
 * lookup without a usable answer comes out as false, not as an error.
 */
#include "api/schema_checks.h"

#include <gtest/gtest.h>

#include "db/open.h"
#include "testsupport/captured_log.h"
#include "testsupport/scratch_dir.h"

namespace auralcrate::api {
namespace {

// An executor that fails every statement and counts them.
class CountingExecutor final : public db::Executor {
public:
    Result<std::int64_t> exec(std::string_view, const db::Params&) override { return fail(); }
    Result<db::Rows> query(std::string_view, const db::Params&) override { return fail(); }
    Status execScript(std::string_view) override { return fail(); }
    std::int64_t lastInsertRowId() override { return 0; }
    int calls = 0;

private:
    // The three failing overrides all come through here, so calls counts every attempted
    // statement, whichever way it was sent.
    Error fail() {
        ++calls;
        return internal("no database");
    }
};

TEST(ColumnExists, AnswersFalseForOtherTablesWithoutTouchingTheDatabase) {
    CountingExecutor db;
    EXPECT_FALSE(columnExists(db, "users", "id"));
    EXPECT_FALSE(columnExists(db, "songs; DROP TABLE songs", "id"));
    EXPECT_EQ(db.calls, 0);
    EXPECT_FALSE(columnExists(db, "songs", "id"));  // a failing query answers false
    EXPECT_EQ(db.calls, 1);
    EXPECT_FALSE(tableExists(db, "songs"));
}

TEST(SchemaHelpers, SeeTheRealSchema) {
    testsupport::CapturedLog quiet;
    testsupport::ScratchDir dir;
    auto db = db::open(dir.file("auralcrate.db"));
    ASSERT_TRUE(db.ok()) << db.error().message;
    db::Database& handle = **db;
    EXPECT_TRUE(tableExists(handle, "songs"));
    EXPECT_TRUE(tableExists(handle, "song_flags"));
    EXPECT_FALSE(tableExists(handle, "nothing"));
    EXPECT_FALSE(tableExists(handle, "idx_songs_status"));  // an index is not a table
    EXPECT_TRUE(columnExists(handle, "songs", "title"));
    EXPECT_FALSE(columnExists(handle, "songs", "Title"));  // exact names
    EXPECT_TRUE(columnExists(handle, "song_flags", "status"));
    EXPECT_TRUE(columnExists(handle, "album_flags", "status"));
    EXPECT_FALSE(columnExists(handle, "songs", "nothing"));
    // users does have an id column, yet the answer is false: the table's name decides, before the
    // schema is looked at.
    EXPECT_FALSE(columnExists(handle, "users", "id"));
}

}  // namespace
}  // namespace auralcrate::api
