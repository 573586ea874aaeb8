// One prepared SQLite statement as the SQLite store runs it: finalized when it goes out of scope, its
// parameters bound as the record model has them (a number column as its integer, or NULL when empty).
#pragma once

#include "station/record_row.h"

#include <sqlite3.h>
#include <string>

namespace ostrel {

class Statement {
  public:
    Statement(sqlite3* db, const std::string& sql) {
        rc_ = sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr);
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool ok() const { return rc_ == SQLITE_OK; }
    // A number column's text is bound as the integer CheckRecordRow let through, or NULL when empty.
    void Bind(int index, const std::string& text, bool number = false) {
        const auto value = number ? ParseRecordNumber(text) : std::nullopt;
        if (number && !value) {
            sqlite3_bind_null(stmt_, index);
        } else if (number) {
            sqlite3_bind_int64(stmt_, index, static_cast<sqlite3_int64>(*value));
        } else {
            sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        }
    }
    int Step() { return sqlite3_step(stmt_); }
    std::string Text(int column) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        return text == nullptr ? std::string()
                               : std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
    }
    long long Int(int column) { return sqlite3_column_int64(stmt_, column); }

  private:
    sqlite3_stmt* stmt_ = nullptr;
    int rc_ = SQLITE_ERROR;
};

} // namespace ostrel
