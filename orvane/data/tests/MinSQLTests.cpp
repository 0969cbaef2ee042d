/*
 * Runs a thin SQLite wrapper against real database files and checks its return codes, its error
 * texts and what it does to the handles it is given. Each fixture opens a fresh database, most
 * tests create the table t in it, and statements are then prepared, bound, stepped and read in
 * that order. Two conventions recur: prepare, bind, query, open and close answer with a result
 * object, while execute and step answer with 1 for a waiting row, 0 for finished without one, and
 * execute with -1 for failure. Several tests also pin down whether a failed call leaves its output
 * arguments alone or sets them to null.
 */
#include "orvane/data/MinSQL.h"

#include "orvane/foundation/tests/CaptureLogger.h"

#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{
// Compared as a whole string, so a change to the wrapper's wording has to be made here as well.
const juce::String singleCommandOnly = "MinSQL: only single sql commands per call are supported.";

class MinSQLTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A private folder per test: suites run side by side.
        folder = juce::File(temp.path().string());
        const auto opened = MinSQL::open(db, folder.getChildFile("test.db").getFullPathName());
        ASSERT_TRUE(opened.wasOk()) << opened.getErrorMessage();
        ASSERT_NE(db, nullptr);
    }

    void TearDown() override
    {
        // The handle is closed before its folder is deleted, so the database file is no longer in
        // use by then. Tests that closed the handle themselves leave db null, which close accepts.
        MinSQL::close(db);
        folder.deleteRecursively(false);
    }

    void makeTable()
    {
        // A fatal assertion inside a helper returns only from the helper. If the table cannot be
        // created, the failure is recorded but the calling test still runs on.
        ASSERT_EQ(MinSQL::execute(db, "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, amount REAL, data BLOB)"), 0);
    }

    testsupport::TempFolder temp;
    juce::File folder;
    sqlite3* db = nullptr;
};

TEST_F(MinSQLTest, AnySemicolonIsRefusedBeforeSQLiteSeesTheText)
{
    makeTable();
    MinSQL::Statement statement;
    ASSERT_TRUE(MinSQL::prepare(db, "SELECT * FROM t", statement).wasOk());
    // The raw pointer is kept to show identity: a refused prepare must neither finalise nor
    // replace the statement already held.
    auto* held = statement.stmt;

    // The second text has its semicolon inside a quoted literal and the third only at the end, and
    // both are refused too. The check looks at characters, not at SQL grammar, so a value
    // containing a semicolon has to be bound as a parameter.
    for (const char* sql : { "SELECT 1; SELECT 2", "INSERT INTO t (name) VALUES ('a;b')", "SELECT 1;" })
    {
        const auto result = MinSQL::prepare(db, sql, statement);
        EXPECT_EQ(result.getErrorMessage(), singleCommandOnly) << sql;
        EXPECT_EQ(statement.stmt, held) << "the held statement is left alone";
        EXPECT_EQ(MinSQL::execute(db, sql), -1) << sql;
    }
    EXPECT_EQ(MinSQL::countTables(db), 1);
}

TEST_F(MinSQLTest, FailuresCarrySQLitesDescriptionOfTheCode)
{
    MinSQL::Statement statement;
    // The expected text is SQLite's generic description of the result code, not the connection's
    // detailed message, which would name the table.
    EXPECT_EQ(MinSQL::prepare(db, "SELECT * FROM missing", statement).getErrorMessage(),
              juce::String(sqlite3_errstr(SQLITE_ERROR)));
    EXPECT_EQ(statement.stmt, nullptr);
    EXPECT_EQ(MinSQL::execute(db, "NOT SQL"), -1);

    sqlite3* other = nullptr;
    // SQLite creates an absent database file but not absent folders, so this path cannot be
    // opened.
    const auto missingFolder = folder.getChildFile("no/such/folder/x.db").getFullPathName();
    EXPECT_EQ(MinSQL::open(other, missingFolder).getErrorMessage(), "unable to open database file");
    // SQLite's open call usually yields a handle even when it fails. The null shows that the
    // wrapper does not pass such a handle on.
    EXPECT_EQ(other, nullptr);
}

TEST_F(MinSQLTest, TablesAreCountedAndExecuteReportsRows)
{
    EXPECT_EQ(MinSQL::countTables(db), 0);
    makeTable();
    EXPECT_EQ(MinSQL::countTables(db), 1);

    EXPECT_EQ(MinSQL::execute(db, "INSERT INTO t (name) VALUES ('a')"), 0);
    // An INTEGER PRIMARY KEY column is an alias of SQLite's rowid, so the first row of an empty
    // table gets id 1.
    EXPECT_EQ(MinSQL::lastInsertRowId(db), 1);
    // 1 says that a row is waiting; it is not a count of rows. The query after it matches no row
    // and so gives 0, the same as a finished INSERT.
    EXPECT_EQ(MinSQL::execute(db, "SELECT name FROM t"), 1);
    EXPECT_EQ(MinSQL::execute(db, "SELECT name FROM t WHERE id = 99"), 0);
}

TEST_F(MinSQLTest, BoundValuesArriveAsTheyAreWhateverTheyHold)
{
    makeTable();
    MinSQL::Statement insert;
    ASSERT_TRUE(MinSQL::prepare(db, "INSERT INTO t (id, name, amount) VALUES (?, ?, ?)", insert).wasOk());
    // The text mixes a quote, a closing parenthesis, semicolons and a two-byte UTF-8 character.
    // Pasted into the SQL it would end the literal early; bound, it has to come back unchanged and
    // leave the table standing.
    const juce::String awkward = juce::String::fromUTF8("x'); DROP TABLE t; -- caf\xc3\xa9");
    // Five billion needs more than 32 bits, so a value narrowed to int on the way in or out would
    // show up in the row read back.
    ASSERT_TRUE(MinSQL::bindInt64(insert, 1, 5000000000LL).wasOk());
    ASSERT_TRUE(MinSQL::bindText(insert, 2, awkward).wasOk());
    // 2.5 is exact in binary, so passing it as a float loses nothing. 0.1 is not, and the second
    // row therefore binds it as a double to read back as "0.1".
    ASSERT_TRUE(MinSQL::bindDouble(insert, 3, 2.5f).wasOk());
    EXPECT_EQ(MinSQL::step(insert), 0);

    // SQLite refuses to bind to a statement that has been stepped and not yet reset, so the reset
    // must come before the new values.
    ASSERT_TRUE(MinSQL::reset(insert).wasOk());
    ASSERT_TRUE(MinSQL::bindInt(insert, 1, 7).wasOk());
    ASSERT_TRUE(MinSQL::bindText(insert, 2, "second").wasOk());
    ASSERT_TRUE(MinSQL::bindDouble(insert, 3, 0.1).wasOk());
    EXPECT_EQ(MinSQL::step(insert), 0);
    EXPECT_TRUE(MinSQL::bindInt(insert, 9, 1).failed()) << "no parameter 9";
    EXPECT_TRUE(MinSQL::finalise(insert).wasOk());
    EXPECT_EQ(insert.stmt, nullptr);

    juce::Array<juce::StringArray> rows;
    juce::StringArray names;
    ASSERT_TRUE(MinSQL::query(db, "SELECT id, name, amount FROM t ORDER BY id", rows, names).wasOk());
    EXPECT_EQ(names, juce::StringArray("id", "name", "amount"));
    ASSERT_EQ(rows.size(), 2);
    // The row with id 7 went in second but comes first, because the query orders by id.
    EXPECT_EQ(rows[0], juce::StringArray("7", "second", "0.1"));
    EXPECT_EQ(rows[1], juce::StringArray("5000000000", awkward, "2.5"));
    EXPECT_EQ(MinSQL::countTables(db), 1);
}

TEST_F(MinSQLTest, ColumnsReadAsTextsAndValuesByTheirKind)
{
    makeTable();
    // x'616263' is SQLite's blob literal for the three bytes of "abc".
    ASSERT_EQ(MinSQL::execute(db, "INSERT INTO t (id, name, amount, data) VALUES (42, 'text', 1.5, x'616263')"), 0);

    MinSQL::Statement select;
    ASSERT_TRUE(MinSQL::prepare(db, "SELECT id, name, amount, data, NULL AS empty FROM t", select).wasOk());
    ASSERT_EQ(MinSQL::step(select), 1);
    ASSERT_EQ(MinSQL::columnCount(select), 5);
    // SQLite's type codes in column order: 1 integer, 3 text, 2 float, 4 blob, 5 null.
    const std::vector<int> kinds{ 1, 3, 2, 4, 5 };
    // Any kind can be read as text: the blob gives its bytes as characters and NULL gives an empty
    // string, so only the column type tells NULL from empty text.
    const std::vector<juce::String> texts{ "42", "text", "1.5", "abc", "" };
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(MinSQL::columnType(select, i), kinds[size_t(i)]) << i;
        EXPECT_EQ(MinSQL::columnText(select, i), texts[size_t(i)]) << i;
    }
    EXPECT_EQ(MinSQL::columnName(select, 4), "empty");
    EXPECT_EQ(MinSQL::columnInt(select, 0), 42);
    EXPECT_EQ(MinSQL::columnInt64(select, 0), 42);
    EXPECT_DOUBLE_EQ(MinSQL::columnDouble(select, 2), 1.5);
    EXPECT_EQ(MinSQL::columnBlob(select, 3), juce::MemoryBlock("abc", 3));

    const auto id = MinSQL::columnValue(select, 0);
    // Integers come back as 64-bit values even when, like 42, they would fit an int.
    EXPECT_TRUE(id.isInt64());
    EXPECT_EQ(static_cast<juce::int64>(id), 42);
    EXPECT_TRUE(MinSQL::columnValue(select, 1).isString());
    EXPECT_TRUE(MinSQL::columnValue(select, 2).isDouble());
    // getBinaryData gives null for a var that holds no binary data, so this must stop the test
    // before the next line dereferences it.
    ASSERT_NE(MinSQL::columnValue(select, 3).getBinaryData(), nullptr);
    EXPECT_EQ(*MinSQL::columnValue(select, 3).getBinaryData(), juce::MemoryBlock("abc", 3));
    EXPECT_TRUE(MinSQL::columnValue(select, 4).isVoid());
    MinSQL::release(select);
    EXPECT_EQ(select.stmt, nullptr);

    juce::Array<juce::var> rows;
    juce::StringArray names;
    ASSERT_TRUE(MinSQL::query(db, "SELECT id, name FROM t", rows, names).wasOk());
    ASSERT_EQ(rows.size(), 1);
    ASSERT_TRUE(rows[0].isArray());
    EXPECT_EQ(rows[0][0], juce::var(juce::int64(42)));
    EXPECT_EQ(rows[0][1], juce::var("text"));
}

TEST_F(MinSQLTest, QueryOfAnEmptyTableGivesTheNamesAndNoRows)
{
    makeTable();
    juce::Array<juce::StringArray> rows;
    // The old entry must be replaced although no row is ever read, so the names have to come from
    // the prepared statement and not from a first row.
    juce::StringArray names{ "stale" };
    ASSERT_TRUE(MinSQL::query(db, "SELECT name, amount FROM t", rows, names).wasOk());
    EXPECT_EQ(names, juce::StringArray("name", "amount"));
    EXPECT_TRUE(rows.isEmpty());

    // When the SQL cannot be prepared, the names are left as the caller had them.
    names = { "kept" };
    EXPECT_EQ(MinSQL::query(db, "SELECT * FROM nowhere", rows, names).getErrorMessage(),
              juce::String(sqlite3_errstr(SQLITE_ERROR)));
    EXPECT_EQ(names, juce::StringArray("kept"));
}

TEST_F(MinSQLTest, ReadRowAndStepAllWalkTheRows)
{
    makeTable();
    for (const char* name : { "a", "b", "c" })
    {
        MinSQL::Statement insert;
        ASSERT_TRUE(MinSQL::prepare(db, "INSERT INTO t (name) VALUES (?)", insert).wasOk());
        ASSERT_TRUE(MinSQL::bindText(insert, 1, name).wasOk());
        ASSERT_EQ(MinSQL::step(insert), 0);
    }

    MinSQL::Statement select;
    // The alias differs in case from both spellings looked up below, so neither lookup can succeed
    // by an exact match.
    ASSERT_TRUE(MinSQL::prepare(db, "SELECT id, name AS Name FROM t ORDER BY id", select).wasOk());
    int rows = 0;
    juce::StringArray seen;
    // The callback takes no arguments; it reads the current row through the statement being
    // stepped. On reaching the end stepAll returns SQLite's own SQLITE_DONE, not the 0 that step
    // gives.
    EXPECT_EQ(MinSQL::stepAll(select,
                              [&] {
                                  ++rows;
                                  seen.add(MinSQL::columnText(select, 1));
                              }),
              SQLITE_DONE);
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(seen, juce::StringArray("a", "b", "c"));

    // readRow starts again from the first row, and its names ignore case.
    const auto first = MinSQL::readRow(select);
    EXPECT_EQ(first["name"], "a");
    EXPECT_EQ(first["NAME"], "a");
    EXPECT_EQ(first["id"], "1");

    // readRow left the statement on a row. After the reset, stepAll finds a first row, calls the
    // empty function for it, and the exception has to reach the caller.
    ASSERT_TRUE(MinSQL::reset(select).wasOk());
    EXPECT_THROW(MinSQL::stepAll(select, std::function<void()>()), std::bad_function_call);

    MinSQL::Statement none;
    ASSERT_TRUE(MinSQL::prepare(db, "SELECT id FROM t WHERE id > 100", none).wasOk());
    EXPECT_EQ(MinSQL::readRow(none).size(), 0);
}

TEST_F(MinSQLTest, PreparingAgainReplacesTheHeldStatement)
{
    makeTable();
    MinSQL::Statement statement;
    ASSERT_TRUE(MinSQL::prepare(db, "SELECT 1", statement).wasOk());
    // The first statement must be finalised here. Were it only overwritten, it would stay open on
    // the connection and the close below would fail as busy.
    ASSERT_TRUE(MinSQL::prepare(db, "SELECT 2", statement).wasOk());
    ASSERT_EQ(MinSQL::step(statement), 1);
    EXPECT_EQ(MinSQL::columnInt(statement, 0), 2);
    MinSQL::release(statement);

    // Only one statement was left open, and it is gone: the handle closes cleanly.
    EXPECT_TRUE(MinSQL::close(db).wasOk());
    EXPECT_EQ(db, nullptr);
    EXPECT_TRUE(MinSQL::close(db).wasOk()) << "a null handle closes fine";
}

TEST_F(MinSQLTest, ClosingWithAStatementStillOpenFailsAndForgetsTheHandle)
{
    MinSQL::Statement open;
    ASSERT_TRUE(MinSQL::prepare(db, "SELECT 1", open).wasOk());
    const auto closed = MinSQL::close(db);
    // SQLite refuses to close a connection that still has an unfinalised statement. The wrapper
    // sets db to null all the same, so a caller gets one attempt and has to finalise its
    // statements first.
    EXPECT_EQ(closed.getErrorMessage(), juce::String(sqlite3_errstr(SQLITE_BUSY)));
    EXPECT_EQ(db, nullptr);
}

TEST_F(MinSQLTest, CloseAndLogWritesOnlyAFailureToTheLog)
{
    testsupport::CaptureLogger log;
    MinSQL::Statement open;
    ASSERT_TRUE(MinSQL::prepare(db, "SELECT 1", open).wasOk());
    MinSQL::closeAndLog(db);
    EXPECT_EQ(db, nullptr);
    const auto lines = log.getLines();
    ASSERT_EQ(lines.size(), 1);
    // Only the two ends of the line are fixed: an opening bracket, and a closing parenthesis
    // followed by SQLite's description. What stands between them is not checked.
    EXPECT_TRUE(lines[0].endsWith(") " + juce::String(sqlite3_errstr(SQLITE_BUSY)))) << lines[0];
    EXPECT_TRUE(lines[0].startsWith("[")) << lines[0];

    sqlite3* fresh = nullptr;
    ASSERT_TRUE(MinSQL::open(fresh, ":memory:").wasOk());
    MinSQL::closeAndLog(fresh);
    EXPECT_EQ(log.getLines().size(), 1);
}

TEST_F(MinSQLTest, OpeningAgainClosesTheCurrentHandleFirst)
{
    makeTable();
    // db is still open on test.db here. The new file starts without tables, and going back to the
    // first one finds its table again, so switching files neither mixes nor loses their contents.
    ASSERT_TRUE(MinSQL::open(db, folder.getChildFile("second.db").getFullPathName()).wasOk());
    EXPECT_EQ(MinSQL::countTables(db), 0);
    ASSERT_TRUE(MinSQL::open(db, folder.getChildFile("test.db").getFullPathName()).wasOk());
    EXPECT_EQ(MinSQL::countTables(db), 1);
}
} // namespace
