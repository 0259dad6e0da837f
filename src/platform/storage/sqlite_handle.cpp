#include "platform/storage/sqlite_handle.h"

#include <string>

#include "platform/storage/map_read_ahead.h"

namespace velloran::sqlite {

ErrorCode setErrorFrom(int rc, sqlite3* db) {
    switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE: setError(error::NoError); break;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: setError(error::FileLocked); break;
    case SQLITE_NOTADB: setError(error::NotADataFile); break;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH: setError(error::AccessDenied); break;
    case SQLITE_CONSTRAINT:
        if (rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY) {
            setError(error::DuplicateKey);
            break;
        }
        [[fallthrough]];
    default: {
        const char* message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        setDriverError(message != nullptr ? message : sqlite3_errstr(rc), std::to_string(rc));
        break;
    }
    }
    return lastError();
}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        close();
        db_ = other.db_;
        other.db_ = nullptr;
    }
    return *this;
}

Connection::~Connection() { close(); }

int Connection::open(const std::string& path, int flags) {
    close();
    storage::watchMaps();
    const int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
    if (db_ != nullptr) {
        // A data file is outside input: anyone may have changed it with another tool. Nothing
        // stored in it runs here (no trigger fires, no view is read, no function that the
        // schema names is trusted), and it cannot be changed by writing to its schema.
        sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
        sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
        sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
        sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    }
    return rc;
}

int Connection::exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }

int Connection::close() {
    if (db_ == nullptr) return SQLITE_OK;
    // A connection that cannot be closed (a statement still unfinished) stays open, so that
    // nothing it holds is lost and the caller can report the failure.
    const int rc = sqlite3_close(db_);
    if (rc == SQLITE_OK) db_ = nullptr;
    return rc;
}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        sqlite3_finalize(stmt_);
        stmt_ = other.stmt_;
        other.stmt_ = nullptr;
    }
    return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

int Statement::prepare(sqlite3* db, std::string_view sql) {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    return sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()),
                              SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
}

void Statement::bindValue(int index, const FieldValue& value) {
    if (const auto* n = std::get_if<std::int64_t>(&value)) bindInt(index, *n);
    else bindText(index, std::get<std::string>(value));
}

void Statement::bindInt(int index, std::int64_t value) { sqlite3_bind_int64(stmt_, index, value); }

void Statement::bindText(int index, std::string_view text) {
    sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void Statement::bindStaticText(int index, std::string_view text) {
    sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}

void Statement::reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

std::string foreignValueText(std::string_view file, std::int64_t rowid, int storedClass,
                             std::string_view column, bool numberColumn) {
    static constexpr const char* classes[] = {"",       "an integer", "a real",
                                              "a text", "a blob",     "a null"};
    const char* held = storedClass >= 1 && storedClass <= 5 ? classes[storedClass] : "a value";
    return std::string(file) + " is damaged: record " + std::to_string(rowid) + " holds " + held +
           " in " + std::string(column) + ", " + (numberColumn ? "an integer" : "a text") +
           " column";
}

bool Statement::row(int first, const TableDef& table, std::string_view file, StoredRow& out) const {
    out.rowid = sqlite3_column_int64(stmt_, first);
    out.values.clear();
    out.values.reserve(table.fields.size());
    for (std::size_t i = 0; i < table.fields.size(); ++i) {
        const int index = first + 1 + static_cast<int>(i);
        const FieldKind kind = table.fields[i].kind;
        const int stored = sqlite3_column_type(stmt_, index);
        if (stored != (kind == FieldKind::Number ? SQLITE_INTEGER : SQLITE_TEXT)) {
            // Another program stored a value of another kind: a key order could not be read
            // on from it (a blob sorts after every text, a real between integers), so the
            // file is taken as damaged rather than read in circles.
            setDriverError(foreignValueText(file, out.rowid, stored, table.fields[i].column(),
                                            kind == FieldKind::Number),
                           std::to_string(SQLITE_CORRUPT));
            return false;
        }
        out.values.push_back(column(index, kind));
    }
    return true;
}

FieldValue Statement::column(int index, FieldKind kind) const {
    if (kind == FieldKind::Number) return std::int64_t{sqlite3_column_int64(stmt_, index)};
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
    const int bytes = sqlite3_column_bytes(stmt_, index);
    return text != nullptr ? std::string(text, static_cast<std::size_t>(bytes)) : std::string();
}

std::string quoted(std::string_view identifier) {
    std::string out = "\"";
    for (char c : identifier) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string uriFor(const std::string& path, bool writes) {
    std::string uri = "file:";
    for (unsigned char c : path) {
        if (c == '?' || c == '#' || c == '%' || c < 0x21 || c >= 0x7F) {
            static const char* digits = "0123456789ABCDEF";
            uri += '%';
            uri += digits[c >> 4];
            uri += digits[c & 15];
        } else {
            uri += static_cast<char>(c);
        }
    }
    return uri + (writes ? "?mode=rw" : "?mode=ro");
}

}  // namespace velloran::sqlite
