#include "Sqlite.h"

#include <sqlite3.h>

#include <algorithm>
#include <utility>

namespace cli::exporting {

bool RunSqlite(sqlite3* database, const std::string& sql, std::string& error) {
    char* message = nullptr;
    if (sqlite3_exec(database, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    error = message != nullptr ? message : sqlite3_errmsg(database);
    sqlite3_free(message);
    return false;
}

CSqliteStatement::CSqliteStatement(sqlite3* database, const std::string& sql) : database_(database) {
    if (sqlite3_prepare_v2(database, sql.c_str(), static_cast<int>(sql.size()), &statement_, nullptr) !=
        SQLITE_OK) {
        prepareError_ = sqlite3_errmsg(database);
        sqlite3_finalize(statement_);
        statement_ = nullptr;
    }
}

CSqliteStatement::~CSqliteStatement() { sqlite3_finalize(statement_); }

void CSqliteStatement::BindInt(int column, std::int64_t value) {
    sqlite3_bind_int64(statement_, column, static_cast<sqlite3_int64>(value));
}
void CSqliteStatement::BindDouble(int column, double value) {
    sqlite3_bind_double(statement_, column, value);
}
void CSqliteStatement::BindText(int column, const char* text, std::size_t size) {
    sqlite3_bind_text64(statement_, column, text, size, SQLITE_STATIC, SQLITE_UTF8);
}
void CSqliteStatement::BindBlob(int column, const void* data, std::size_t size) {
    sqlite3_bind_blob64(statement_, column, data, size, SQLITE_STATIC);
}

bool CSqliteStatement::Run(std::string& error) {
    if (statement_ == nullptr) {
        error = prepareError_;
        return false;
    }
    int result = sqlite3_step(statement_);
    while (result == SQLITE_ROW)
        result = sqlite3_step(statement_);
    // A failed step's reason is the database's until the statement is reset.
    if (result != SQLITE_DONE)
        error = sqlite3_errmsg(database_);
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
    return result == SQLITE_DONE;
}

bool CSqliteStatement::QueryInt(std::int64_t& value, std::string& error) {
    if (statement_ == nullptr) {
        error = prepareError_;
        return false;
    }
    const int result = sqlite3_step(statement_);
    if (result == SQLITE_ROW)
        value = sqlite3_column_int64(statement_, 0);
    if (result != SQLITE_ROW && result != SQLITE_DONE)
        error = sqlite3_errmsg(database_);
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
    return result == SQLITE_ROW || result == SQLITE_DONE;
}

bool CSqliteStatement::QueryTexts(std::vector<std::vector<std::string>>& rows, std::string& error) {
    if (statement_ == nullptr) {
        error = prepareError_;
        return false;
    }
    int result = sqlite3_step(statement_);
    for (; result == SQLITE_ROW; result = sqlite3_step(statement_)) {
        std::vector<std::string>& row = rows.emplace_back();
        for (int column = 0; column < sqlite3_column_count(statement_); ++column) {
            const unsigned char* text = sqlite3_column_text(statement_, column);
            row.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "",
                             static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
        }
    }
    if (result != SQLITE_DONE)
        error = sqlite3_errmsg(database_);
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
    return result == SQLITE_DONE;
}

CSqliteRows::CSqliteRows(sqlite3* database, std::string head, int columns, std::size_t rows)
    : database_(database), head_(std::move(head)), columns_(columns), rows_(rows) {
    Prepare();
}

void CSqliteRows::Prepare() {
    const std::size_t batch = std::min(kRowsPerStatement, rows_ - row_);
    if (batch == batchRows_ || batch == 0)
        return;
    std::string row = "(";
    for (int column = 0; column < columns_; ++column)
        row += column == 0 ? "?" : ", ?";
    row += ")";
    std::string sql = head_ + " VALUES ";
    for (std::size_t i = 0; i < batch; ++i)
        sql += i == 0 ? row : ", " + row;
    statement_ = std::make_unique<CSqliteStatement>(database_, sql);
    batchRows_ = batch;
}

bool CSqliteRows::NextRow(std::string& error) {
    if (row_ >= rows_) {
        error = "more rows than the " + std::to_string(rows_) + " the statements were made for";
        return false;
    }
    ++row_;
    if (row_ % kRowsPerStatement != 0 && row_ != rows_)
        return true;
    if (!statement_->Run(error))
        return false;
    Prepare();
    return true;
}

} // namespace cli::exporting
