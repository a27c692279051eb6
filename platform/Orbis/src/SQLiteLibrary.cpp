/*
 * Fills one table of function pointers from the SQLite shared library at run time and hands out
 * that same table for the life of the process. The first call of sqliteLibrary() runs load();
 * later calls return the stored table without another lookup.
 */
#include "Orbis/SQLiteLibrary.hpp"

#include "RuntimeLibrary.hpp"

namespace orbis {

namespace {

using runtime::resolve;

SQLiteLibrary load() {
    // The soname the headers were made for.
    void* library = runtime::openLibrary("libsqlite3.so.0");
    SQLiteLibrary sqlite{};
    // Each line pairs an exported name with the member that receives it. A new function needs both
    // a member in the table and a line here, and a name paired with the wrong member would put
    // another function behind it.
    resolve(library, "sqlite3_open_v2", sqlite.open_v2);
    resolve(library, "sqlite3_close", sqlite.close);
    resolve(library, "sqlite3_errmsg", sqlite.errmsg);
    resolve(library, "sqlite3_errstr", sqlite.errstr);
    resolve(library, "sqlite3_db_readonly", sqlite.db_readonly);
    resolve(library, "sqlite3_busy_timeout", sqlite.busy_timeout);
    resolve(library, "sqlite3_exec", sqlite.exec);
    resolve(library, "sqlite3_wal_checkpoint_v2", sqlite.wal_checkpoint_v2);
    resolve(library, "sqlite3_last_insert_rowid", sqlite.last_insert_rowid);
    resolve(library, "sqlite3_prepare_v2", sqlite.prepare_v2);
    resolve(library, "sqlite3_prepare_v3", sqlite.prepare_v3);
    resolve(library, "sqlite3_step", sqlite.step);
    resolve(library, "sqlite3_reset", sqlite.reset);
    resolve(library, "sqlite3_clear_bindings", sqlite.clear_bindings);
    resolve(library, "sqlite3_finalize", sqlite.finalize);
    resolve(library, "sqlite3_bind_null", sqlite.bind_null);
    resolve(library, "sqlite3_bind_int64", sqlite.bind_int64);
    resolve(library, "sqlite3_bind_double", sqlite.bind_double);
    resolve(library, "sqlite3_bind_text", sqlite.bind_text);
    resolve(library, "sqlite3_bind_text64", sqlite.bind_text64);
    resolve(library, "sqlite3_bind_blob64", sqlite.bind_blob64);
    resolve(library, "sqlite3_column_count", sqlite.column_count);
    resolve(library, "sqlite3_column_name", sqlite.column_name);
    resolve(library, "sqlite3_column_type", sqlite.column_type);
    resolve(library, "sqlite3_column_int64", sqlite.column_int64);
    resolve(library, "sqlite3_column_double", sqlite.column_double);
    resolve(library, "sqlite3_column_text", sqlite.column_text);
    resolve(library, "sqlite3_column_blob", sqlite.column_blob);
    resolve(library, "sqlite3_column_bytes", sqlite.column_bytes);
    return sqlite;
}

}  // namespace

const SQLiteLibrary& sqliteLibrary() {
    // Initialised once, even when several threads make the first call together. Were load() to
    // throw, the next call would try again.
    static const SQLiteLibrary sqlite = load();
    return sqlite;
}

}  // namespace orbis
