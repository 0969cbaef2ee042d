#pragma once

#include <juce_core/juce_core.h>
#include <sqlite3.h>

#include <functional>

// A thin layer over SQLite's C interface: one statement per preparation, failures as juce::Result carrying
// SQLite's description of the result code. Values go in only through the bind functions.
namespace MinSQL
{
// A prepared statement or none; the holder finalises what it still holds when it goes.
class Statement
{
public:
    Statement() = default;
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    sqlite3_stmt* stmt = nullptr;
};

// Closes the handle first; on failure the handle stays null.
juce::Result open(sqlite3*& db, const juce::String& path);
// The handle is null afterwards even when SQLite refuses to close it (statements still open).
juce::Result close(sqlite3*& db);
// close, with a failure written to the debug log.
void closeAndLog(sqlite3*& db);

// Fails without touching anything when the text holds a ";" anywhere; finalises a statement already held.
juce::Result prepare(sqlite3* db, const juce::String& sql, Statement& statement);

// Step codes: 1 a row is available, 0 done, -1 anything else.
int step(Statement& statement);
juce::Result reset(Statement& statement);
juce::Result finalise(Statement& statement);
// reset then finalise, ignoring both results.
void release(Statement& statement);

// Parameter indexes start at 1, as SQLite counts them. Texts are copied by SQLite.
juce::Result bindInt(Statement& statement, int index, int value);
juce::Result bindInt64(Statement& statement, int index, juce::int64 value);
juce::Result bindDouble(Statement& statement, int index, double value);
juce::Result bindDouble(Statement& statement, int index, float value);
juce::Result bindText(Statement& statement, int index, const juce::String& value);

// Prepares, steps once and releases: the step code, -1 when the preparation failed.
int execute(sqlite3* db, const juce::String& sql);

// Runs a whole query: the column names are replaced and one row appended per result row. Only a failed
// preparation is reported; a step error ends the rows.
juce::Result query(sqlite3* db, const juce::String& sql, juce::Array<juce::StringArray>& rows,
                   juce::StringArray& columnNames);
juce::Result query(sqlite3* db, const juce::String& sql, juce::Array<juce::var>& rows, juce::StringArray& columnNames);

// The first row of the statement (after a reset) as column name -> text, names ignoring case; empty when no
// row comes.
juce::StringPairArray readRow(Statement& statement);

// Steps until no row comes, calling back once per row; returns SQLite's last step code. Calling back an empty
// function throws std::bad_function_call.
int stepAll(Statement& statement, const std::function<void()>& callback);

// The number of tables; 0 when the list cannot be read.
int countTables(sqlite3* db);

int columnCount(Statement& statement);
juce::String columnName(Statement& statement, int column);
// SQLite's type codes: 1 integer, 2 float, 3 text, 4 blob, 5 null.
int columnType(Statement& statement, int column);
int columnInt(Statement& statement, int column);
juce::int64 columnInt64(Statement& statement, int column);
double columnDouble(Statement& statement, int column);
// Numbers as decimal text, null as the empty text, blobs read as UTF-8.
juce::String columnText(Statement& statement, int column);
// Integer as int64, float as double, text, null as void, blob as a juce::MemoryBlock.
juce::var columnValue(Statement& statement, int column);
juce::MemoryBlock columnBlob(Statement& statement, int column);

sqlite3_int64 lastInsertRowId(sqlite3* db);
} // namespace MinSQL
