// A list bound as one JSON parameter reads back value for value, whatever
// the texts hold, a text with a NUL is never cut short to the text before
// it, a number JSON cannot hold is refused, and one statement text serves
// every length.
#include "db/value_list.h"

#include <cmath>
#include <string>

#include "db_fixture.h"
#include "testsupport/database_probe.h"

namespace auralcrate::db::testing {
namespace {

using ValueListTest = DbTest;

TEST_F(ValueListTest, EveryValueReadsBackAsItWasBound) {
    auto opened = Database::openFile(dbPath());
    ASSERT_TRUE(opened.ok());
    Database& db = **opened;
    // The values are picked for what JSON could bend: quotes, backslashes and control characters
    // need escapes, and the UTF-8 bytes must survive. 9007199254740993 is 2^53 + 1, which a double
    // cannot hold; passed through one it would come back as 9007199254740992.
    const Params values = {std::string("plain"),
                           std::string("quote \" and \\ back"),
                           std::string("tab\tnew\nline\x01"),
                           std::string("Bj\xc3\xb6rk \xf0\x9f\x8e\xb5"),
                           std::string(""),
                           std::int64_t{-42},
                           std::int64_t{9007199254740993},
                           2.5};
    // For an array, json_each's key is the index of the element, so ordering by it gives back the
    // order of the list.
    auto rows =
        db.query(std::string("SELECT value FROM json_each(?) ORDER BY key"), {valueList(values).value()});
    ASSERT_TRUE(rows.ok()) << rows.error().message;
    ASSERT_EQ(rows->rows.size(), values.size());
    // The whole values are compared, so the type has to match as well: -42 must return as an
    // integer, not as a real or a text.
    for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(rows->rows[i].value(0), values[i]) << i;
}

TEST_F(ValueListTest, RowsInsertedFromOneParameterKeepTheirColumnsAndOrder) {
    auto opened = Database::openFile(dbPath());
    ASSERT_TRUE(opened.ok());
    Database& db = **opened;
    ASSERT_TRUE(
        db.execScript("CREATE TABLE t (seq INTEGER PRIMARY KEY, name TEXT, n INTEGER, tag TEXT)").ok());
    // Each element of the outer array is one row, itself an array: $[0] is the name and $[1] the
    // number. The tag is bound once and repeated for every row. ORDER BY key hands out seq in list
    // order, which the read below relies on.
    const std::string insert =
        "INSERT INTO t (name, n, tag) SELECT json_extract(value, '$[0]'), json_extract(value, '$[1]'), ? "
        "FROM json_each(?) ORDER BY key";
    // The first name looks like JSON but must stay a plain text, and the null must arrive as NULL,
    // apart from the empty text beside it.
    const std::vector<Params> rows = {{std::string("[\"json\" text]"), std::int64_t{7}},
                                      {std::string("second"), std::int64_t{-1}},
                                      {std::string(""), nullptr}};
    EXPECT_EQ(db.exec(insert, {std::string("tagged"), rowList(rows).value()}).value(), 3);
    auto read = db.query("SELECT name, n, tag FROM t ORDER BY seq");
    ASSERT_TRUE(read.ok());
    ASSERT_EQ(read->rows.size(), 3u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(read->rows[i].value(0), rows[i][0]) << i;
        EXPECT_EQ(read->rows[i].value(1), rows[i][1]) << i;
        EXPECT_EQ(read->rows[i].text(2), "tagged");
    }
}

TEST_F(ValueListTest, OneTextServesEveryLengthOfTheList) {
    auto opened = Database::openFile(dbPath());
    ASSERT_TRUE(opened.ok());
    Database& db = **opened;
    ASSERT_TRUE(db.execScript("CREATE TABLE t (id TEXT PRIMARY KEY, n INTEGER)").ok());
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(db.exec("INSERT INTO t VALUES (?, ?)", {"id" + std::to_string(i), std::int64_t{i}}).ok());
    const std::string texts = std::string("SELECT count(*) FROM t WHERE id NOT IN ") + kValueList;
    const std::string numbers = std::string("SELECT count(*) FROM t WHERE n IN ") + kValueList;
    // This run puts the first text among the kept statements before they are counted. The loop
    // then adds only the second text, hence kept + 1 after 41 lengths.
    ASSERT_TRUE(db.queryRow(texts, {valueList(std::vector<std::string>{})}).ok());
    const std::size_t kept = DatabaseProbe::keptStatements(db);
    for (int length = 0; length <= 40; ++length) {
        std::vector<std::string> ids;
        Params ns;
        for (int i = 0; i < length; ++i) {
            ids.push_back("id" + std::to_string(i));
            ns.emplace_back(std::int64_t{i});
        }
        // The ids are id0 to id39, so a list of 3 leaves 37 outside and finds 3 numbers. An empty
        // list excludes nothing: 40 and 0.
        EXPECT_EQ(scalar(db, texts, {valueList(ids)}), 40 - length);
        EXPECT_EQ(scalar(db, numbers, {valueList(ns).value()}), length);
    }
    EXPECT_EQ(DatabaseProbe::keptStatements(db), kept + 1);
}

TEST_F(ValueListTest, ATextWithANulMatchesNothingItWasCutFrom) {
    auto opened = Database::openFile(dbPath());
    ASSERT_TRUE(opened.ok());
    Database& db = **opened;
    ASSERT_TRUE(
        db.execScript("CREATE TABLE t (id TEXT PRIMARY KEY); INSERT INTO t VALUES ('id1'), ('id2')").ok());
    using namespace std::string_literals;
    // The s suffix keeps the NULs: a string built from a plain literal would end at the first one,
    // and the test would have nothing to show.
    const std::vector<std::string> listed = {"id1\0not-a-song"s, "id1\0"s, "\0"s, "id2"};
    struct Case {
        const char* what;
        std::string sql;
        std::int64_t count;
    };
    // Only "id2" is truly in the table, so one row is found and one, id1, is left over. Were the
    // texts cut at their NUL, id1 would match too and the counts would be 2 and 0, the distinct
    // values would fall from 4 to 3, and the last count would be 3.
    const Case cases[] = {
        {"looked up", std::string("SELECT count(*) FROM t WHERE id IN ") + kValueList, 1},
        {"excluded", std::string("SELECT count(*) FROM t WHERE id NOT IN ") + kValueList, 1},
        {"apart from each other", "SELECT count(DISTINCT value) FROM json_each(?)", 4},
        {"none cut to the text before its NUL",
         "SELECT count(*) FROM json_each(?) WHERE value IN ('id1', '')", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(scalar(db, c.sql, {valueList(listed)}), c.count);
    }
}

TEST_F(ValueListTest, ANumberJsonCannotHoldIsRefused) {
    for (double number : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        SCOPED_TRACE(number);
        // JSON has no form for NaN or the infinities. The good value before the bad one shows that
        // the whole list is refused, not just shortened.
        auto values = valueList(Params{std::int64_t{1}, number});
        ASSERT_FALSE(values.ok());
        EXPECT_EQ(values.error().kind, ErrorKind::Invalid);
        EXPECT_FALSE(rowList({{std::string("a"), number}}).ok());
    }
}

}  // namespace
}  // namespace auralcrate::db::testing
