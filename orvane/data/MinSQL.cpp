/*
 * A thin layer over SQLite's C interface that turns its codes into juce::Result, or into 1, 0 and
 * -1 for steps, and its columns into JUCE values. A statement goes through prepare, bind, step,
 * column reads and then release; execute, query and countTables run that whole path themselves,
 * without bindings. Statement owns its handle and finalises it on destruction, so early returns do
 * not leak it. The connection is a plain pointer that the caller passes to open() and close().
 */
#include "orvane/data/MinSQL.h"

#include "orvane/foundation/LogLine.h"

namespace MinSQL
{
namespace
{
juce::Result fromCode(int code)
{
    // sqlite3_errstr describes the code alone and needs no connection, so this also works once the
    // handle is closed.
    if (code == SQLITE_OK)
        return juce::Result::ok();
    return juce::Result::fail(juce::String::fromUTF8(sqlite3_errstr(code)));
}

int stepCode(int code)
{
    if (code == SQLITE_ROW)
        return 1;
    if (code == SQLITE_DONE || code == SQLITE_OK)
        return 0;
    return -1;
}

template <typename AddRow>
juce::Result queryRows(sqlite3* db, const juce::String& sql, juce::StringArray& columnNames, AddRow addRow)
{
    Statement statement;
    if (auto result = prepare(db, sql, statement); result.failed())
        return result;

    // Cleared only after prepare() succeeded, so a rejected command leaves the caller's names as
    // they were. Rows are appended to whatever the caller's array already holds.
    columnNames.clear();
    const int columns = columnCount(statement);
    for (int i = 0; i < columns; ++i)
        columnNames.add(columnName(statement, i));

    while (sqlite3_step(statement.stmt) == SQLITE_ROW)
        addRow(statement, columns);

    release(statement);
    return juce::Result::ok();
}
} // namespace

Statement::~Statement()
{
    if (stmt != nullptr)
        sqlite3_finalize(stmt);
}

juce::Result open(sqlite3*& db, const juce::String& path)
{
    // The handle must be null or open on entry, never uninitialised; closing null is a harmless
    // no-op in SQLite.
    if (auto closed = close(db); closed.failed())
        return closed;

    const int code = sqlite3_open(path.toRawUTF8(), &db);
    if (code != SQLITE_OK)
    {
        // SQLite usually hands back a handle even when opening fails, and it has to be closed to
        // free its memory.
        sqlite3_close(db);
        db = nullptr;
        return fromCode(code);
    }
    return juce::Result::ok();
}

juce::Result close(sqlite3*& db)
{
    // Finalise the connection's statements first; with one still alive SQLite answers SQLITE_BUSY
    // and this returns a failure.
    const int code = sqlite3_close(db);
    db = nullptr;
    return fromCode(code);
}

void closeAndLog(sqlite3*& db)
{
    if (auto result = close(db); result.failed())
        Orvane::writeLogLine(result.getErrorMessage(), juce::Thread::getCurrentThreadId(),
                             juce::Time::currentTimeMillis());
}

juce::Result prepare(sqlite3* db, const juce::String& sql, Statement& statement)
{
    // The test is purely textual: "SELECT 1;" is refused, and so is a semicolon inside a quoted
    // literal. Text that may contain one should go through bindText().
    if (sql.containsChar(';'))
        return juce::Result::fail("MinSQL: only single sql commands per call are supported.");

    // sqlite3_prepare overwrites the pointer, so a statement still held here would be lost without
    // being finalised.
    if (statement.stmt != nullptr)
        if (auto finalised = finalise(statement); finalised.failed())
            return finalised;

    // The length is in UTF-8 bytes, not characters; the two differ as soon as the text leaves
    // ASCII.
    return fromCode(
        sqlite3_prepare(db, sql.toRawUTF8(), static_cast<int>(sql.getNumBytesAsUTF8()), &statement.stmt, nullptr));
}

int step(Statement& statement) { return stepCode(sqlite3_step(statement.stmt)); }

// Rewinds the statement to before its first row but keeps the bound values, so it can be run again
// as it is.
juce::Result reset(Statement& statement) { return fromCode(sqlite3_reset(statement.stmt)); }

juce::Result finalise(Statement& statement)
{
    const int code = sqlite3_finalize(statement.stmt);
    // Finalising twice would be undefined; the null tells the destructor that nothing is left to
    // do.
    statement.stmt = nullptr;
    return fromCode(code);
}

void release(Statement& statement)
{
    reset(statement);
    finalise(statement);
}

// Parameter indices count from 1 in SQLite, in all the bind functions here, whereas columns count
// from 0.
juce::Result bindInt(Statement& statement, int index, int value)
{
    return fromCode(sqlite3_bind_int(statement.stmt, index, value));
}

juce::Result bindInt64(Statement& statement, int index, juce::int64 value)
{
    return fromCode(sqlite3_bind_int64(statement.stmt, index, value));
}

juce::Result bindDouble(Statement& statement, int index, double value)
{
    return fromCode(sqlite3_bind_double(statement.stmt, index, value));
}

juce::Result bindDouble(Statement& statement, int index, float value)
{
    // Widening is exact, so 0.1f is stored as about 0.1000000015 rather than as 0.1.
    return bindDouble(statement, index, static_cast<double>(value));
}

juce::Result bindText(Statement& statement, int index, const juce::String& value)
{
    // SQLITE_TRANSIENT makes SQLite copy the text at once, so value may be gone by the time the
    // statement is stepped.
    return fromCode(sqlite3_bind_text(statement.stmt, index, value.toRawUTF8(),
                                      static_cast<int>(value.getNumBytesAsUTF8()), SQLITE_TRANSIENT));
}

int execute(sqlite3* db, const juce::String& sql)
{
    Statement statement;
    if (prepare(db, sql, statement).failed())
        return -1;
    // One step runs a command without result rows to its end and gives 0. A SELECT stops at its
    // first row and gives 1.
    const int code = step(statement);
    release(statement);
    return code;
}

juce::Result query(sqlite3* db, const juce::String& sql, juce::Array<juce::StringArray>& rows,
                   juce::StringArray& columnNames)
{
    return queryRows(db, sql, columnNames, [&rows](Statement& statement, int columns) {
        juce::StringArray row;
        for (int i = 0; i < columns; ++i)
            row.add(columnText(statement, i));
        rows.add(std::move(row));
    });
}

juce::Result query(sqlite3* db, const juce::String& sql, juce::Array<juce::var>& rows, juce::StringArray& columnNames)
{
    return queryRows(db, sql, columnNames, [&rows](Statement& statement, int columns) {
        juce::Array<juce::var> row;
        for (int i = 0; i < columns; ++i)
            row.add(columnValue(statement, i));
        // Wrapping the row in a var makes it one nested array element per record, its values
        // keeping their types.
        rows.add(juce::var(std::move(row)));
    });
}

juce::StringPairArray readRow(Statement& statement)
{
    // Keys ignore case and set() replaces, so of two columns named "Id" and "id" only the later
    // value remains.
    juce::StringPairArray pairs(true);
    // Rewinding first means this reads the first row, wherever the statement stood. The pairs are
    // empty when there is no row or a call fails.
    if (reset(statement).failed() || step(statement) != 1)
        return pairs;
    for (int i = 0, columns = columnCount(statement); i < columns; ++i)
        pairs.set(columnName(statement, i), columnText(statement, i));
    return pairs;
}

int stepAll(Statement& statement, const std::function<void()>& callback)
{
    int code;
    while ((code = sqlite3_step(statement.stmt)) == SQLITE_ROW)
        callback();
    // This is SQLite's own code, unlike step()'s: SQLITE_DONE after the last row, otherwise the
    // error that ended the loop.
    return code;
}

int countTables(sqlite3* db)
{
    Statement statement;
    // Zero therefore means either no tables or a failed query.
    if (prepare(db, "SELECT * FROM sqlite_master WHERE type='table'", statement).failed())
        return 0;
    int count = 0;
    while (step(statement) == 1)
        ++count;
    release(statement);
    return count;
}

int columnCount(Statement& statement) { return sqlite3_column_count(statement.stmt); }

juce::String columnName(Statement& statement, int column)
{
    return juce::String::fromUTF8(sqlite3_column_name(statement.stmt, column));
}

int columnType(Statement& statement, int column) { return sqlite3_column_type(statement.stmt, column); }

// Keeps the low 32 bits only: a stored 4294967297 comes back as 1. Use columnInt64() for row ids.
int columnInt(Statement& statement, int column) { return sqlite3_column_int(statement.stmt, column); }

juce::int64 columnInt64(Statement& statement, int column) { return sqlite3_column_int64(statement.stmt, column); }

double columnDouble(Statement& statement, int column) { return sqlite3_column_double(statement.stmt, column); }

juce::String columnText(Statement& statement, int column)
{
    // The type has to be read before the value, because sqlite3_column_text may convert the column
    // and its type is undefined after that.
    switch (columnType(statement, column))
    {
    case SQLITE_INTEGER: return juce::String(columnInt64(statement, column));
    case SQLITE_FLOAT: return juce::String(columnDouble(statement, column));
    case SQLITE_NULL: return {};
    case SQLITE_BLOB:
    {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement.stmt, column));
        return juce::String::fromUTF8(bytes, sqlite3_column_bytes(statement.stmt, column));
    }
    default:
    {
        // The text is fetched before its byte count, so that the count belongs to the UTF-8 form.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement.stmt, column));
        return juce::String::fromUTF8(text, sqlite3_column_bytes(statement.stmt, column));
    }
    }
}

juce::var columnValue(Statement& statement, int column)
{
    switch (columnType(statement, column))
    {
    case SQLITE_INTEGER: return juce::var(columnInt64(statement, column));
    case SQLITE_FLOAT: return juce::var(columnDouble(statement, column));
    case SQLITE_NULL: return {};
    case SQLITE_BLOB: return juce::var(columnBlob(statement, column));
    default: return juce::var(columnText(statement, column));
    }
}

juce::MemoryBlock columnBlob(Statement& statement, int column)
{
    const void* bytes = sqlite3_column_blob(statement.stmt, column);
    const int size = sqlite3_column_bytes(statement.stmt, column);
    // SQLite returns a null pointer for a zero-length blob, so it becomes an empty block, just as
    // NULL does.
    if (bytes == nullptr || size <= 0)
        return {};
    return juce::MemoryBlock(bytes, static_cast<size_t>(size));
}

// Belongs to the connection, not to a statement: another insert on the same connection replaces
// it, so read it straight after the insert. It is 0 before the first one.
sqlite3_int64 lastInsertRowId(sqlite3* db) { return sqlite3_last_insert_rowid(db); }
} // namespace MinSQL
