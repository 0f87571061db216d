#pragma once
// Stored settings in one SQLite file (WAL journal, synchronous=FULL).
//
// Durability: every SetString, SetInt and DeleteKey is its own committed transaction, synced
// to disk before the call returns; inside WriteTogether they share one transaction, committed
// (and acknowledged) when WriteTogether returns. A write is therefore acknowledged (durable) when the call
// returns; Save() adds a WAL checkpoint that folds the log into the main file. A process
// killed at any moment loses at most the write in flight (it then reads either its old or its
// new value), never an acknowledged one, and never leaves a corrupt database. A write that
// cannot be committed throws SettingsStoreError and is not acknowledged.
//
// Opening: a file that is not a database or fails the integrity check, a directory as path, a
// missing or unwritable folder, or a read-only file throws SettingsStoreError naming the path
// and SQLite's message. OpenOrRecreate is the app's way back from a corrupt file: it moves the
// file aside to "<path>.corrupt-<n>", logs an error line and starts an empty store. A zero-length
// file is a valid empty database. A lock held by another process is waited for up to the busy
// timeout before a call fails with kind Busy.
//
// Values: a key holds one value, a string or a 32-bit integer; setting either type replaces
// what the key held. Reading the other type gives "" or 0, as does a missing key. Keys are any
// byte strings (UTF-8 expected, "" included); keys and values are bound as SQL parameters.
//
// Threads: the game calls it from the main thread; a mutex makes any thread safe anyway.
#include "engine/settings/ISettingsStore.h"
#include "engine/settings/SettingsStoreError.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace Engine::Settings
{

class SqliteSettingsStore final : public ISettingsStore
{
public:
    static constexpr std::chrono::milliseconds DefaultBusyTimeout{2000};

    // Opens or creates the store at path; throws SettingsStoreError (see above).
    explicit SqliteSettingsStore(std::string path,
                                 std::chrono::milliseconds busyTimeout = DefaultBusyTimeout);
    ~SqliteSettingsStore() override;
    SqliteSettingsStore(const SqliteSettingsStore&) = delete;
    SqliteSettingsStore& operator=(const SqliteSettingsStore&) = delete;

    // Opens the store; a corrupt file (kind Corrupt) is moved aside and an empty store started.
    // Every other failure (missing folder, read-only, busy) still throws: moving a file we
    // merely cannot reach would lose good progress.
    static std::unique_ptr<SqliteSettingsStore>
    OpenOrRecreate(const std::string& path, std::chrono::milliseconds busyTimeout = DefaultBusyTimeout);

    std::string GetString(const std::string& key) const override;
    std::int32_t GetInt(const std::string& key) const override;
    void SetString(const std::string& key, const std::string& value) override;
    void SetInt(const std::string& key, std::int32_t value) override;
    bool HasKey(const std::string& key) const override;
    void DeleteKey(const std::string& key) override;
    void Save() override;
    // One transaction round the writes; when they throw, none of them is kept.
    void WriteTogether(const std::function<void()>& writes) override;

    const std::string& Path() const noexcept { return _path; }

private:
    struct DatabaseCloser
    {
        void operator()(sqlite3* db) const;
    };
    struct StatementFinalizer
    {
        void operator()(sqlite3_stmt* statement) const;
    };
    using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

    void Open(std::chrono::milliseconds busyTimeout);
    void RequireSqliteHeader();
    void RequireWritable();
    void EnableWal();
    void CheckIntegrity();
    void CreateSchema();
    void PrepareStatements();
    Statement Prepare(const char* sql);
    void Execute(const char* sql, const char* what);
    [[noreturn]] void Fail(int code, const std::string& what) const;
    // The select statement stepped for key: SQLITE_ROW or SQLITE_DONE (anything else throws).
    // The caller holds the mutex and resets the statement after reading its columns.
    int SelectKey(const std::string& key) const;
    // One committed write of key; bindValue binds parameter 2 of the upsert statement.
    void Upsert(const std::string& key, const std::function<int(sqlite3_stmt*)>& bindValue);

    std::string _path;
    // Recursive: WriteTogether holds it while its writes take it again.
    mutable std::recursive_mutex _mutex;
    int _transactionDepth = 0;
    // Declared before the statements so they are finalized first.
    std::unique_ptr<sqlite3, DatabaseCloser> _db;
    Statement _select;
    Statement _upsert;
    Statement _delete;
};

} // namespace Engine::Settings
