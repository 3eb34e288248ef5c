// Rows handed over while they are stepped read as the materialised rows of
// the same statement, on the connection, inside a transaction and through an
// executor that only has query().
#include <string>
#include <vector>

#include <fmt/format.h>

#include "db_fixture.h"

namespace auralcrate::db::testing {
namespace {

// Forwards query() alone, so forEachRow takes the default path over it.
class QueryOnlyExecutor final : public Executor {
public:
    explicit QueryOnlyExecutor(Executor& inner) : inner_(inner) {}
    Result<std::int64_t> exec(std::string_view sql, const Params& params) override {
        return inner_.exec(sql, params);
    }
    Result<Rows> query(std::string_view sql, const Params& params) override {
        return inner_.query(sql, params);
    }
    Status execScript(std::string_view sql) override { return inner_.execScript(sql); }
    std::int64_t lastInsertRowId() override { return inner_.lastInsertRowId(); }

private:
    // Borrowed, not owned: the wrapped executor must outlive this one.
    Executor& inner_;
};

// The words must stay the same as those heldText writes, as the two outputs are compared as
// strings. The return after the switch is reached only by a value outside the enumerators.
const char* typeName(RowView::Type type) {
    switch (type) {
        case RowView::Type::Null:
            return "null";
        case RowView::Type::Integer:
            return "integer";
        case RowView::Type::Real:
            return "real";
        case RowView::Type::Text:
            return "text";
        case RowView::Type::Blob:
            return "blob";
    }
    return "";
}

// Every accessor on every column, and one past the last.
std::string steppedText(Executor& executor, const std::string& sql, const Params& params) {
    std::string out;
    const Status read = executor.forEachRow(sql, params, [&](const RowView& row) {
        // The bound is <= on purpose: the extra pass reads the column past the last, which must
        // read as null and not fail. {:a} prints a double in hexadecimal, so two reals agree only
        // if they are exactly equal; -7.25 becomes -0x1.dp+2.
        for (std::size_t i = 0; i <= row.size(); ++i)
            out += fmt::format("[{} {} {} {:a} '{}'] ", typeName(row.type(i)), row.isNull(i), row.integer(i),
                               row.real(i), row.text(i));
        out += "\n";
    });
    EXPECT_TRUE(read.ok()) << read.error().message;
    return out;
}

// The same from the materialised rows; a blob reads as the text of its bytes.
std::string heldText(Executor& executor, const std::string& sql, const Params& params) {
    auto rows = executor.query(sql, params);
    EXPECT_TRUE(rows.ok());
    std::string out;
    // A failed query is recorded by the EXPECT above and then walks an empty list, so the result
    // is an empty string instead of an access to rows that are not there.
    for (const Row& row : rows.ok() ? rows->rows : std::vector<Row>{}) {
        for (std::size_t i = 0; i <= row.size(); ++i) {
            // The index is checked first, so value(i) is not asked for the column past the last. A
            // blob would be told as "text" here but as "blob" by steppedText, so statements
            // compared through both must not return one.
            const char* type = i >= row.size()                                      ? "null"
                               : std::holds_alternative<std::int64_t>(row.value(i)) ? "integer"
                               : std::holds_alternative<double>(row.value(i))       ? "real"
                               : std::holds_alternative<std::string>(row.value(i))  ? "text"
                                                                                    : "null";
            out += fmt::format("[{} {} {} {:a} '{}'] ", type, row.isNull(i), row.integer(i), row.real(i),
                               row.text(i));
        }
        out += "\n";
    }
    return out;
}

class SteppedRowsTest : public DbTest {};

TEST_F(SteppedRowsTest, EveryKindOfValueReadsAsTheHeldRowReadsIt) {
    auto db = rawDatabase();
    // Column x has no declared type, so SQLite converts nothing on the way in: '12abc' stays a
    // text and 3.0 a real. The texts also show what integer() and real() make of a full, a partly
    // numeric and an empty text, and the last one has characters of more than one byte.
    ASSERT_TRUE(db->execScript("CREATE TABLE v (k INTEGER, x);"
                               "INSERT INTO v VALUES (1, NULL), (2, 42), (3, -7.25), (4, 1e15), (5, 'text'),"
                               " (6, '12abc'), (7, ''), (8, 3.0), (9, 'üñï')")
                    .ok());
    const std::string sql = "SELECT k, x, typeof(x) FROM v WHERE k >= ? ORDER BY k";
    const Params params{std::int64_t{1}};
    // The held rows are read once and serve as the measure for all three paths below: the
    // connection, the executor with query() alone and the transaction.
    const std::string expected = heldText(*db, sql, params);
    EXPECT_EQ(steppedText(*db, sql, params), expected);

    QueryOnlyExecutor queryOnly(*db);
    EXPECT_EQ(steppedText(queryOnly, sql, params), expected);

    auto tx = db->begin();
    ASSERT_TRUE(tx.ok());
    EXPECT_EQ(steppedText(*tx, sql, params), expected);
}

TEST_F(SteppedRowsTest, ABlobIsTold) {
    auto db = rawDatabase();
    std::vector<RowView::Type> types;
    std::string text;
    // The bytes 61 62 63 are "abc" in ASCII, so both columns have the same text and only type()
    // tells them apart. The text is copied inside the callback because SQLite keeps a column's
    // bytes only until the next step.
    ASSERT_TRUE(db->forEachRow("SELECT x'616263', 'abc'", {}, [&](const RowView& row) {
                      types = {row.type(0), row.type(1)};
                      text = std::string(row.text(0));
                  }).ok());
    EXPECT_EQ(types, (std::vector<RowView::Type>{RowView::Type::Blob, RowView::Type::Text}));
    EXPECT_EQ(text, "abc");
}

TEST_F(SteppedRowsTest, AFailingStatementIsAnErrorAndTheConnectionStaysUsable) {
    auto db = rawDatabase();
    int rows = 0;
    // The missing table is found when the statement is prepared, before there is any row to step.
    EXPECT_FALSE(db->forEachRow("SELECT * FROM missing", {}, [&](const RowView&) { ++rows; }).ok());
    // abs() of the smallest integer fails while the rows are stepped.
    EXPECT_FALSE(
        db->forEachRow("SELECT abs(-9223372036854775807 - 1)", {}, [&](const RowView&) { ++rows; }).ok());
    // Neither failure may hand over a row first. The second one has no result to give: the
    // smallest integer is -2^63, and +2^63 does not fit into 64 bits.
    EXPECT_EQ(rows, 0);
    EXPECT_TRUE(db->query("SELECT 1").ok());
}

}  // namespace
}  // namespace auralcrate::db::testing
