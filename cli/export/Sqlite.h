// SQLite statements on a database that GDAL holds open (a GeoPackage's), for the rows GDAL's own
// calls write several times slower: prepared once, values bound, no SQL text made or scanned per row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace cli::exporting {

// Runs statements of SQLite's dialect, separated by semicolons; false with SQLite's reason in error.
bool RunSqlite(sqlite3* database, const std::string& sql, std::string& error);

// One prepared statement, run once for each row of values bound to it. Bound text and blobs are the
// caller's, and must live until the row has run.
class CSqliteStatement {
public:
    // Prepares sql; if that fails, the reason is the error of its first run or query.
    CSqliteStatement(sqlite3* database, const std::string& sql);
    ~CSqliteStatement();
    CSqliteStatement(const CSqliteStatement&) = delete;
    CSqliteStatement& operator=(const CSqliteStatement&) = delete;

    // The values of the next row, numbered from 1 as in SQLite.
    void BindInt(int column, std::int64_t value);
    void BindDouble(int column, double value);
    void BindText(int column, const char* text, std::size_t size);
    void BindBlob(int column, const void* data, std::size_t size);

    // Runs the statement with the values bound and clears them for the next row; false with SQLite's
    // reason in error.
    bool Run(std::string& error);
    // The first column of the first row of a query's result (value unchanged when there is none);
    // false with SQLite's reason in error.
    bool QueryInt(std::int64_t& value, std::string& error);

    // The rows of a query's result, each its columns as text (NULL as empty); false with SQLite's
    // reason in error.
    bool QueryTexts(std::vector<std::vector<std::string>>& rows, std::string& error);

private:
    sqlite3* database_;
    sqlite3_stmt* statement_ = nullptr;
    std::string prepareError_;
};

// The rows of a table, a known number of them, inserted many to a statement ("INSERT INTO t (a, b)
// VALUES (?, ?), (?, ?), ..."): a statement's run costs several times a row's values. Each row binds
// its columns (numbered from 1) and ends with NextRow. Bound text and blobs must live until the
// statement of their row has run: until the batch (RowInBatch() back at 0) is done.
class CSqliteRows {
public:
    static constexpr std::size_t kRowsPerStatement = 64;

    // head is the statement up to VALUES ("INSERT INTO t (a, b)").
    CSqliteRows(sqlite3* database, std::string head, int columns, std::size_t rows);

    std::size_t RowInBatch() const { return row_ % kRowsPerStatement; }

    // Values of a row beyond the known number are not taken.
    void BindInt(int column, std::int64_t value) {
        if (row_ < rows_)
            statement_->BindInt(Parameter(column), value);
    }
    void BindDouble(int column, double value) {
        if (row_ < rows_)
            statement_->BindDouble(Parameter(column), value);
    }
    void BindText(int column, const char* text, std::size_t size) {
        if (row_ < rows_)
            statement_->BindText(Parameter(column), text, size);
    }
    void BindBlob(int column, const void* data, std::size_t size) {
        if (row_ < rows_)
            statement_->BindBlob(Parameter(column), data, size);
    }

    // Ends the row; the batch's statement runs once it is full. False with SQLite's reason in error,
    // or for a row beyond the known number.
    bool NextRow(std::string& error);

private:
    int Parameter(int column) const { return static_cast<int>(RowInBatch()) * columns_ + column; }
    // The statement for the batch that starts at row_.
    void Prepare();

    sqlite3* database_;
    std::string head_;
    int columns_;
    std::size_t rows_, row_ = 0;
    std::size_t batchRows_ = 0; // of statement_
    std::unique_ptr<CSqliteStatement> statement_;
};

} // namespace cli::exporting
