#include "engine/settings/SqliteSettingsStore.h"

#include "engine/core/Log.h"

#include <sqlite3.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace Engine::Settings
{
namespace
{
namespace fs = std::filesystem;

SettingsStoreErrorKind KindOf(int code)
{
    switch (code & 0xff)
    {
    case SQLITE_CANTOPEN:
        return SettingsStoreErrorKind::CannotOpen;
    case SQLITE_READONLY:
    case SQLITE_PERM:
        return SettingsStoreErrorKind::ReadOnly;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        return SettingsStoreErrorKind::Corrupt;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return SettingsStoreErrorKind::Busy;
    default:
        return SettingsStoreErrorKind::Failed;
    }
}

// Clears a cached statement when the call that used it ends, however it ends, so no read
// transaction stays open and no binding outlives the strings it points into.
class ResetOnExit
{
public:
    explicit ResetOnExit(sqlite3_stmt* statement) : _statement(statement) {}
    ~ResetOnExit()
    {
        sqlite3_reset(_statement);
        sqlite3_clear_bindings(_statement);
    }
    ResetOnExit(const ResetOnExit&) = delete;
    ResetOnExit& operator=(const ResetOnExit&) = delete;

private:
    sqlite3_stmt* _statement;
};

// The caller keeps text alive until the statement is reset, so SQLite need not copy it.
int BindText(sqlite3_stmt* statement, int index, const std::string& text)
{
    if (text.size() > static_cast<size_t>(INT_MAX))
        return SQLITE_TOOBIG;
    return sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}

std::string FirstFreeAsidePath(const std::string& path)
{
    std::error_code ec;
    for (int n = 1;; ++n)
    {
        std::string candidate = path + ".corrupt-" + std::to_string(n);
        if (!fs::exists(candidate, ec) && !fs::exists(candidate + "-wal", ec))
            return candidate;
    }
}

// The log and index files belong to the bad file: left behind, SQLite would replay the old
// log into the new, empty database.
std::string MoveAside(const std::string& path)
{
    std::string aside = FirstFreeAsidePath(path);
    std::error_code ec;
    fs::rename(path, aside, ec);
    if (ec)
        throw SettingsStoreError(SettingsStoreErrorKind::CannotOpen, path,
                                 "cannot move the corrupt file aside to " + aside + ": " + ec.message());
    for (const char* suffix : {"-wal", "-shm", "-journal"})
    {
        if (!fs::exists(path + suffix, ec))
            continue;
        fs::rename(path + suffix, aside + suffix, ec);
        if (ec)
            throw SettingsStoreError(SettingsStoreErrorKind::CannotOpen, path,
                                     std::string("cannot move the corrupt file's ") + suffix +
                                         " file aside: " + ec.message());
    }
    return aside;
}
} // namespace

void SqliteSettingsStore::DatabaseCloser::operator()(sqlite3* db) const
{
    sqlite3_close_v2(db);
}
void SqliteSettingsStore::StatementFinalizer::operator()(sqlite3_stmt* statement) const
{
    sqlite3_finalize(statement);
}

SqliteSettingsStore::SqliteSettingsStore(std::string path, std::chrono::milliseconds busyTimeout)
    : _path(std::move(path))
{
    Open(busyTimeout);
    RequireWritable();
    CheckIntegrity();
    EnableWal();
    Execute("PRAGMA synchronous=FULL", "cannot set synchronous=FULL");
    CreateSchema();
    PrepareStatements();
}

SqliteSettingsStore::~SqliteSettingsStore() = default;

std::unique_ptr<SqliteSettingsStore>
SqliteSettingsStore::OpenOrRecreate(const std::string& path, std::chrono::milliseconds busyTimeout)
{
    try
    {
        return std::make_unique<SqliteSettingsStore>(path, busyTimeout);
    }
    catch (const SettingsStoreError& error)
    {
        if (error.Kind() != SettingsStoreErrorKind::Corrupt)
            throw;
        std::string aside = MoveAside(path);
        Core::Log::Error(std::string(error.what()) + "; moved it to " + aside +
                         " and started an empty store");
    }
    return std::make_unique<SqliteSettingsStore>(path, busyTimeout);
}

// Opening steps, in order. SQLite opens lazily and quietly falls back to read-only, so each
// step checks one thing the first write would otherwise trip over much later.

void SqliteSettingsStore::Open(std::chrono::milliseconds busyTimeout)
{
    std::error_code ec;
    if (fs::is_directory(_path, ec))
        throw SettingsStoreError(SettingsStoreErrorKind::CannotOpen, _path, "the path is a directory");
    // A device or pipe is never a settings file, and must never be read or moved aside as one.
    if (fs::exists(_path, ec) && !fs::is_regular_file(_path, ec))
        throw SettingsStoreError(SettingsStoreErrorKind::CannotOpen, _path, "the path is not a regular file");
    fs::path folder = fs::path(_path).parent_path();
    if (!folder.empty() && !fs::is_directory(folder, ec))
        throw SettingsStoreError(SettingsStoreErrorKind::CannotOpen, _path,
                                 "the folder " + folder.string() + " does not exist or is not a folder");

    RequireSqliteHeader();

    sqlite3* db = nullptr;
    int code = sqlite3_open_v2(_path.c_str(), &db,
                               SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    _db.reset(db);
    if (code != SQLITE_OK)
        Fail(code, "cannot open");
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, static_cast<int>(busyTimeout.count()));
}

// Refused before SQLite sees it: on open SQLite would already reset the log and index files
// that sit next to a file it then calls "not a database", and they belong to that file.
void SqliteSettingsStore::RequireSqliteHeader()
{
    static constexpr char Magic[] = "SQLite format 3";
    std::ifstream file(_path, std::ios::binary);
    if (!file)
        return; // missing or unreadable: SQLite creates it or says why not
    char header[sizeof Magic] = {};
    file.read(header, sizeof header);
    if (file.gcount() == 0)
        return; // a zero-length file is an empty database
    if (file.gcount() < static_cast<std::streamsize>(sizeof header) ||
        std::memcmp(header, Magic, sizeof header) != 0)
        throw SettingsStoreError(SettingsStoreErrorKind::Corrupt, _path,
                                 "file is not a database (no SQLite header)", SQLITE_NOTADB);
}

void SqliteSettingsStore::RequireWritable()
{
    if (sqlite3_db_readonly(_db.get(), "main") == 1)
        throw SettingsStoreError(SettingsStoreErrorKind::ReadOnly, _path, "the file is read-only",
                                 SQLITE_READONLY);
}

void SqliteSettingsStore::CheckIntegrity()
{
    Statement check = Prepare("PRAGMA integrity_check");
    int code = sqlite3_step(check.get());
    if (code != SQLITE_ROW)
        Fail(code, "integrity check failed");
    std::string verdict(reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0)));
    if (verdict != "ok")
        throw SettingsStoreError(SettingsStoreErrorKind::Corrupt, _path, "integrity check failed: " + verdict,
                                 SQLITE_CORRUPT);
}

void SqliteSettingsStore::EnableWal()
{
    Statement mode = Prepare("PRAGMA journal_mode=WAL");
    int code = sqlite3_step(mode.get());
    if (code != SQLITE_ROW)
        Fail(code, "cannot switch to the WAL journal");
    std::string journal(reinterpret_cast<const char*>(sqlite3_column_text(mode.get(), 0)));
    if (journal != "wal")
        throw SettingsStoreError(SettingsStoreErrorKind::Failed, _path,
                                 "cannot switch to the WAL journal: the journal stays " + journal);
}

void SqliteSettingsStore::CreateSchema()
{
    // No declared type on value: SQLite keeps each value as the type it was bound with, which
    // is how a key tells a string from an integer.
    Execute(
        "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY NOT NULL, value NOT NULL) WITHOUT ROWID",
        "cannot create the settings table");
}

void SqliteSettingsStore::PrepareStatements()
{
    _select = Prepare("SELECT value FROM settings WHERE key = ?1");
    _upsert = Prepare("INSERT INTO settings (key, value) VALUES (?1, ?2) "
                      "ON CONFLICT (key) DO UPDATE SET value = excluded.value");
    _delete = Prepare("DELETE FROM settings WHERE key = ?1");
}

SqliteSettingsStore::Statement SqliteSettingsStore::Prepare(const char* sql)
{
    sqlite3_stmt* statement = nullptr;
    int code = sqlite3_prepare_v2(_db.get(), sql, -1, &statement, nullptr);
    Statement owned(statement);
    if (code != SQLITE_OK)
        Fail(code, std::string("cannot prepare \"") + sql + "\"");
    return owned;
}

void SqliteSettingsStore::Execute(const char* sql, const char* what)
{
    int code = sqlite3_exec(_db.get(), sql, nullptr, nullptr, nullptr);
    if (code != SQLITE_OK)
        Fail(code, what);
}

void SqliteSettingsStore::Fail(int code, const std::string& what) const
{
    std::string detail = _db ? sqlite3_errmsg(_db.get()) : sqlite3_errstr(code);
    if (code == SQLITE_READONLY_DIRECTORY)
        detail += " (the folder is not writable, and the journal files must be created there)";
    else if ((code & 0xff) == SQLITE_CANTOPEN)
        // SQLite's own words ("unable to open database file") do not say where to look.
        detail += " (is the folder writable?)";
    throw SettingsStoreError(KindOf(code), _path, what + ": " + detail, code);
}

int SqliteSettingsStore::SelectKey(const std::string& key) const
{
    sqlite3_stmt* select = _select.get();
    int code = BindText(select, 1, key);
    if (code == SQLITE_OK)
        code = sqlite3_step(select);
    if (code != SQLITE_ROW && code != SQLITE_DONE)
        Fail(code, "cannot read a setting");
    return code;
}

std::string SqliteSettingsStore::GetString(const std::string& key) const
{
    std::lock_guard lock(_mutex);
    sqlite3_stmt* select = _select.get();
    ResetOnExit reset(select);
    if (SelectKey(key) == SQLITE_DONE || sqlite3_column_type(select, 0) != SQLITE_TEXT)
        return {};
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(select, 0));
    return std::string(text, static_cast<size_t>(sqlite3_column_bytes(select, 0)));
}

std::int32_t SqliteSettingsStore::GetInt(const std::string& key) const
{
    std::lock_guard lock(_mutex);
    sqlite3_stmt* select = _select.get();
    ResetOnExit reset(select);
    if (SelectKey(key) == SQLITE_DONE || sqlite3_column_type(select, 0) != SQLITE_INTEGER)
        return 0;
    // Only SetInt writes integers, so a wider value was put there by another program.
    sqlite3_int64 value = sqlite3_column_int64(select, 0);
    if (value < INT32_MIN || value > INT32_MAX)
        return 0;
    return static_cast<std::int32_t>(value);
}

bool SqliteSettingsStore::HasKey(const std::string& key) const
{
    std::lock_guard lock(_mutex);
    ResetOnExit reset(_select.get());
    return SelectKey(key) == SQLITE_ROW;
}

void SqliteSettingsStore::Upsert(const std::string& key, const std::function<int(sqlite3_stmt*)>& bindValue)
{
    std::lock_guard lock(_mutex);
    sqlite3_stmt* upsert = _upsert.get();
    ResetOnExit reset(upsert);
    int code = BindText(upsert, 1, key);
    if (code == SQLITE_OK)
        code = bindValue(upsert);
    if (code == SQLITE_OK)
        code = sqlite3_step(upsert);
    if (code != SQLITE_DONE)
        Fail(code, "cannot write a setting");
}

void SqliteSettingsStore::SetString(const std::string& key, const std::string& value)
{
    Upsert(key, [&](sqlite3_stmt* upsert) { return BindText(upsert, 2, value); });
}

void SqliteSettingsStore::SetInt(const std::string& key, std::int32_t value)
{
    Upsert(key, [&](sqlite3_stmt* upsert) { return sqlite3_bind_int(upsert, 2, value); });
}

void SqliteSettingsStore::DeleteKey(const std::string& key)
{
    std::lock_guard lock(_mutex);
    sqlite3_stmt* remove = _delete.get();
    ResetOnExit reset(remove);
    int code = BindText(remove, 1, key);
    if (code == SQLITE_OK)
        code = sqlite3_step(remove);
    if (code != SQLITE_DONE)
        Fail(code, "cannot delete a setting");
}

void SqliteSettingsStore::WriteTogether(const std::function<void()>& writes)
{
    std::lock_guard lock(_mutex);
    if (_transactionDepth > 0)
    {
        writes(); // part of the transaction already open
        return;
    }
    Execute("BEGIN IMMEDIATE", "cannot begin a transaction");
    ++_transactionDepth;
    try
    {
        writes();
        --_transactionDepth;
        Execute("COMMIT", "cannot commit a transaction");
    }
    catch (...)
    {
        _transactionDepth = 0;
        // A failed COMMIT may already have rolled back; then this finds nothing to undo.
        sqlite3_exec(_db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

void SqliteSettingsStore::Save()
{
    std::lock_guard lock(_mutex);
    int code = sqlite3_wal_checkpoint_v2(_db.get(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    // Every write is already durable in the log; a reader in another process only delays
    // folding it into the main file until the next Save or close.
    if ((code & 0xff) == SQLITE_BUSY)
    {
        Core::Log::Debug("settings store " + _path + ": checkpoint postponed, the database is busy");
        return;
    }
    if (code != SQLITE_OK)
        Fail(code, "cannot checkpoint the log");
}

} // namespace Engine::Settings
