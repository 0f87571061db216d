#pragma once
// The one error the stored settings raise: the file could not be opened, is not a settings
// database, is read-only, stayed locked past the busy timeout, or a write did not reach the
// disk. The message names the path and carries SQLite's own message.
#include <stdexcept>
#include <string>

namespace Engine::Settings
{

enum class SettingsStoreErrorKind
{
    CannotOpen, // missing or unwritable folder, a directory as path, rename of a bad file failed
    ReadOnly,   // the file or its folder cannot be written
    Corrupt,    // not a database, or it fails the integrity check: OpenOrRecreate can recover
    Busy,       // another connection held the lock longer than the busy timeout
    Failed,     // any other SQLite failure (disk full, I/O error, foreign schema)
};

class SettingsStoreError : public std::runtime_error
{
public:
    SettingsStoreError(SettingsStoreErrorKind kind, std::string path, const std::string& message,
                       int sqliteCode = 0)
        : std::runtime_error("settings store " + path + ": " + message), _kind(kind), _path(std::move(path)),
          _sqliteCode(sqliteCode)
    {
    }

    SettingsStoreErrorKind Kind() const noexcept { return _kind; }
    const std::string& Path() const noexcept { return _path; }
    // SQLite's extended result code, 0 when the failure came from outside SQLite.
    int SqliteCode() const noexcept { return _sqliteCode; }

private:
    SettingsStoreErrorKind _kind;
    std::string _path;
    int _sqliteCode;
};

} // namespace Engine::Settings
