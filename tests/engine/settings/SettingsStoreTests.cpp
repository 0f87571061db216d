// One behaviour table run over both stores, then what only the file store has to get right:
// bad files and paths, recovery, persistence across a kill, locking and checkpoints.
#include "engine/core/Log.h"
#include "engine/settings/MemorySettingsStore.h"
#include "engine/settings/SqliteSettingsStore.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sqlite3.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>
#include <vector>

namespace Engine::Settings
{
namespace
{
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A fresh folder per instance, removed with its contents at the end of the scope. A store inside
// it should be declared later, so that it closes first.
class TempDir
{
public:
    TempDir()
    {
        std::string pattern = (fs::temp_directory_path() / "settings-test-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs a writable buffer, and pattern
        // holds the real name afterwards.
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        _path = pattern;
    }
    ~TempDir()
    {
        std::error_code ec;
        // Tests may take rights away from the folder, and the owner needs them back to delete its
        // entries. Errors go into ec because a destructor must not throw.
        fs::permissions(_path, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(_path, ec);
    }
    // A copy would delete the same folder a second time, possibly under a test still using it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string File(const std::string& name) const { return (_path / name).string(); }
    const fs::path& Path() const { return _path; }

private:
    fs::path _path;
};

// The stream is closed on return, so the bytes are in the file before a test opens a store on it.
void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Binary mode and iterators keep NUL bytes and line ends as they are, which the byte-for-byte
// comparisons need. A missing file reads as empty.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// ---------------------------------------------------------------------------------------------
// The shared behaviour table.

enum class Op
{
    SetString,
    SetInt,
    Delete,
};

// One step of a case. SetString uses Text, SetInt uses Number and Delete uses neither, so a row
// can leave out the fields it does not need.
struct Write
{
    std::string Key;
    Op Kind;
    std::string Text = {};
    std::int32_t Number = 0;
};

// What all three reads of a key must give. The getter of the other type is checked too: the string
// "42" must read as 42 through GetString but as 0 through GetInt.
struct Expect
{
    std::string Key;
    bool Has;
    std::string Text;
    std::int32_t Number;
};

// The writes run in order and only the final state is compared. Name becomes part of the test's
// name, so it must be unique and made of letters, digits or underscores.
struct BehaviourCase
{
    std::string Name;
    std::vector<Write> Writes;
    std::vector<Expect> Expects;
};

// 1,048,576 bytes of repeating letters. The content depends only on the position, so two calls
// give equal values and the table can use one for writing and one for comparing.
std::string OneMegabyte()
{
    std::string value(1 << 20, '\0');
    for (size_t i = 0; i < value.size(); ++i)
        value[i] = static_cast<char>('a' + i % 26);
    value[12345] = '\0'; // an embedded NUL deep inside must not cut the value short
    return value;
}

// Pasted into an SQL string, the quote would end the literal and the rest would run as a
// statement. The case using it also checks that LIVES is still there.
const std::string InjectionKey = "it's \"quoted\"; DROP TABLE settings; --";
// Mixes characters of one to four UTF-8 bytes, so a store that counts characters where it should
// count bytes would cut the key.
const std::string UnicodeKey = "Kapitola č. 1 — ďalej 🎬";
// The length is given because the constructor would otherwise stop at the NUL and keep only the
// first letter.
const std::string NulValue("a\0b", 3);

// Each row runs against both stores, so a row added here must describe behaviour the two share.
std::vector<BehaviourCase> BehaviourCases()
{
    return {
        {"MissingKeyReadsEmptyAndZero", {}, {{"CHECKPOINT", false, "", 0}}},
        {"StringRoundTrips",
         {{"CHECKPOINT", Op::SetString, "Ch1_Intro"}},
         {{"CHECKPOINT", true, "Ch1_Intro", 0}}},
        {"IntRoundTrips", {{"LIVES", Op::SetInt, "", 3}}, {{"LIVES", true, "", 3}}},
        {"Int32Min", {{"LIVES", Op::SetInt, "", INT32_MIN}}, {{"LIVES", true, "", INT32_MIN}}},
        {"Int32Max", {{"LIVES", Op::SetInt, "", INT32_MAX}}, {{"LIVES", true, "", INT32_MAX}}},
        {"ZeroIntIsStillAKey", {{"CB", Op::SetInt, "", 0}}, {{"CB", true, "", 0}}},
        {"EmptyStringIsStillAKey", {{"CHECKPOINT", Op::SetString, ""}}, {{"CHECKPOINT", true, "", 0}}},
        {"IntReplacesString", {{"K", Op::SetString, "text"}, {"K", Op::SetInt, "", 7}}, {{"K", true, "", 7}}},
        {"StringReplacesInt",
         {{"K", Op::SetInt, "", 7}, {"K", Op::SetString, "text"}},
         {{"K", true, "text", 0}}},
        {"NumericStringIsNotAnInt", {{"K", Op::SetString, "42"}}, {{"K", true, "42", 0}}},
        {"DeleteRemovesTheKey", {{"K", Op::SetString, "x"}, {"K", Op::Delete}}, {{"K", false, "", 0}}},
        {"DeleteOfMissingKeyIsQuiet", {{"K", Op::Delete}}, {{"K", false, "", 0}}},
        {"SetAfterDelete",
         {{"K", Op::SetInt, "", 1}, {"K", Op::Delete}, {"K", Op::SetInt, "", 2}},
         {{"K", true, "", 2}}},
        {"KeysAreCaseAndSpaceExact",
         {{"LIVES", Op::SetInt, "", 3}, {"CB", Op::SetInt, "", 1}},
         {{"lives", false, "", 0}, {"CB ", false, "", 0}, {"C", false, "", 0}, {"LIVES", true, "", 3}}},
        {"DeleteTouchesOnlyItsKey",
         {{"CHECKPOINT", Op::SetString, "N"}, {"LIVES", Op::SetInt, "", 2}, {"CHECKPOINT", Op::Delete}},
         {{"CHECKPOINT", false, "", 0}, {"LIVES", true, "", 2}}},
        {"QuotesAndSemicolonsInKeyAndValue",
         {{InjectionKey, Op::SetString, "'); DELETE FROM settings; --"}, {"LIVES", Op::SetInt, "", 3}},
         {{InjectionKey, true, "'); DELETE FROM settings; --", 0}, {"LIVES", true, "", 3}}},
        {"UnicodeKeyAndValue",
         {{UnicodeKey, Op::SetString, "Žltý kôň"}},
         {{UnicodeKey, true, "Žltý kôň", 0}}},
        {"EmptyKeyIsAnOrdinaryKey",
         {{"", Op::SetString, "empty"}},
         {{"", true, "empty", 0}, {" ", false, "", 0}}},
        {"ValueWithEmbeddedNul", {{"K", Op::SetString, NulValue}}, {{"K", true, NulValue, 0}}},
        {"OneMegabyteValue", {{"K", Op::SetString, OneMegabyte()}}, {{"K", true, OneMegabyte(), 0}}},
    };
}

enum class StoreKind
{
    Memory,
    Sqlite,
};

// Readable test names in CTest instead of byte dumps of the parameters.
void PrintTo(const BehaviourCase& c, std::ostream* os)
{
    *os << c.Name;
}
// Overloads of PrintTo must stay in the namespace of the type they print, as GoogleTest finds them
// by argument-dependent lookup.
void PrintTo(StoreKind kind, std::ostream* os)
{
    *os << (kind == StoreKind::Memory ? "Memory" : "Sqlite");
}

// GoogleTest builds a new fixture for each test, so every combination of store and case gets a
// folder of its own.
class SettingsStoreBehaviour : public testing::TestWithParam<std::tuple<StoreKind, BehaviourCase>>
{
protected:
    // For the file store a second call reopens the same database. For the memory store it returns
    // a new, empty one, which is why the test checks Persists before reopening.
    std::unique_ptr<ISettingsStore> Open()
    {
        if (std::get<0>(GetParam()) == StoreKind::Memory)
            return std::make_unique<MemorySettingsStore>();
        return std::make_unique<SqliteSettingsStore>(_dir.File("settings.db"));
    }
    bool Persists() const { return std::get<0>(GetParam()) == StoreKind::Sqlite; }

    // Checks every expected key against the store. The when text tells a failure before the reopen
    // from one after it.
    static void ExpectReads(const ISettingsStore& store, const std::vector<Expect>& expects, const char* when)
    {
        for (const auto& expect : expects)
        {
            // Long keys are cut to 40 bytes to keep the trace readable.
            SCOPED_TRACE(std::string(when) + ", key \"" + expect.Key.substr(0, 40) + "\"");
            EXPECT_EQ(store.HasKey(expect.Key), expect.Has);
            std::string text = store.GetString(expect.Key);
            // The size is compared on its own and the contents through a bool, so a mismatch in
            // the megabyte value does not print the whole value.
            EXPECT_EQ(text.size(), expect.Text.size());
            EXPECT_TRUE(text == expect.Text) << "string value differs";
            EXPECT_EQ(store.GetInt(expect.Key), expect.Number);
        }
    }

    // Declared in the fixture, so it outlives the store, which is a local of the test body.
    TempDir _dir;
};

// Applies the case's writes, checks the reads, and for the file store checks them again through a
// new connection.
TEST_P(SettingsStoreBehaviour, ReadsWhatWasWritten)
{
    const BehaviourCase& behaviour = std::get<1>(GetParam());
    auto store = Open();
    for (const auto& write : behaviour.Writes)
    {
        switch (write.Kind)
        {
        case Op::SetString:
            store->SetString(write.Key, write.Text);
            break;
        case Op::SetInt:
            store->SetInt(write.Key, write.Number);
            break;
        case Op::Delete:
            store->DeleteKey(write.Key);
            break;
        }
    }
    ExpectReads(*store, behaviour.Expects, "before reopen");
    if (!Persists())
        return;
    // Closes the first store before the second opens. Assigning straight to the pointer would open
    // the new one while the old one still existed.
    store.reset();
    store = Open();
    ExpectReads(*store, behaviour.Expects, "after reopen");
}

INSTANTIATE_TEST_SUITE_P(Stores, SettingsStoreBehaviour,
                         testing::Combine(testing::Values(StoreKind::Memory, StoreKind::Sqlite),
                                          testing::ValuesIn(BehaviourCases())),
                         [](const auto& param)
                         {
                             // Gives names such as Sqlite_Int32Min, which can be used in a test
                             // filter.
                             return std::string(std::get<0>(param.param) == StoreKind::Memory ? "Memory_"
                                                                                              : "Sqlite_") +
                                    std::get<1>(param.param).Name;
                         });

// ---------------------------------------------------------------------------------------------
// Opening bad files and paths.

// A database whose first table page is overwritten: the header still says SQLite.
void WriteDatabaseWithBrokenPage(const std::string& path)
{
    {
        // 200 values of 100 bytes come to at least 20,000 bytes, so the table needs more than
        // three pages of 4096 bytes.
        SqliteSettingsStore store(path);
        for (int i = 0; i < 200; ++i)
            store.SetString("key" + std::to_string(i), std::string(100, 'v'));
        // Moves the rows from the log into the main file, since only that file is damaged below.
        store.Save();
    }
    std::string bytes = ReadFile(path);
    // A fatal assertion only leaves this function, which therefore has to return void; the calling
    // test goes on.
    ASSERT_GT(bytes.size(), 3 * 4096u);
    // Overwrites bytes 4096 to 12287, which are pages 2 and 3 at a page size of 4096. Page 1 with
    // the header stays intact, so the damage cannot be found from the header alone.
    for (size_t i = 4096; i < 3 * 4096; ++i)
        bytes[i] = static_cast<char>(0xA5 ^ (i * 31));
    WriteFile(path, bytes);
}

// Prepare builds the bad path inside the test's own folder, and Kind is the error that opening it
// must report.
struct BadOpenCase
{
    std::string Name;
    std::function<std::string(const TempDir&)> Prepare; // returns the path to open
    SettingsStoreErrorKind Kind;
};

// The file's contents are at fault in the Corrupt rows, and the path in the CannotOpen rows.
// OpenOrRecreate may replace a file only in the first group.
std::vector<BadOpenCase> BadOpenCases()
{
    return {
        {"GarbageFile",
         [](const TempDir& dir)
         {
             std::string garbage(8192, '\0');
             // A fixed pattern that starts with 7 and 138, so it does not begin with SQLite's
             // header text and is the same on every run.
             for (size_t i = 0; i < garbage.size(); ++i)
                 garbage[i] = static_cast<char>(i * 131 + 7);
             WriteFile(dir.File("s.db"), garbage);
             return dir.File("s.db");
         },
         SettingsStoreErrorKind::Corrupt},
        {"ShortTextFile",
         [](const TempDir& dir)
         {
             // Shorter than a database header but not empty. A file of zero length is accepted as
             // a new store instead, as a later test shows.
             WriteFile(dir.File("s.db"), "CHECKPOINT=Ch1_Intro\n");
             return dir.File("s.db");
         },
         SettingsStoreErrorKind::Corrupt},
        {"TruncatedHeader",
         [](const TempDir& dir)
         {
             // The length 16 keeps the NUL that belongs to SQLite's header text. With 40 more
             // bytes the file has 56, while a full header takes 100.
             WriteFile(dir.File("s.db"), std::string("SQLite format 3\0", 16) + std::string(40, '\x01'));
             return dir.File("s.db");
         },
         SettingsStoreErrorKind::Corrupt},
        {"BrokenTablePage",
         [](const TempDir& dir)
         {
             WriteDatabaseWithBrokenPage(dir.File("s.db"));
             return dir.File("s.db");
         },
         SettingsStoreErrorKind::Corrupt},
        {"DirectoryAsPath",
         [](const TempDir& dir)
         {
             fs::create_directory(dir.File("s.db"));
             return dir.File("s.db");
         },
         SettingsStoreErrorKind::CannotOpen},
        {"FifoAsPath",
         [](const TempDir& dir)
         {
             // A FIFO exists and has a name like a file but cannot hold a database.
             mkfifo(dir.File("s.db").c_str(), 0600);
             return dir.File("s.db");
         },
         SettingsStoreErrorKind::CannotOpen},
        {"MissingParentFolder", [](const TempDir& dir) { return dir.File("no/such/folder/s.db"); },
         SettingsStoreErrorKind::CannotOpen},
        {"ParentIsAFile",
         [](const TempDir& dir)
         {
             // The parent exists but is not a folder, which is a different failure in the system
             // from a missing parent.
             WriteFile(dir.File("plain"), "x");
             return dir.File("plain/s.db");
         },
         SettingsStoreErrorKind::CannotOpen},
    };
}

// Without this GoogleTest would print the parameter's raw bytes, which include a std::function.
void PrintTo(const BadOpenCase& c, std::ostream* os)
{
    *os << c.Name;
}

class SettingsStoreBadOpen : public testing::TestWithParam<BadOpenCase>
{
protected:
    TempDir _dir;
};

// Opening must fail with the expected kind, name the path in both Path() and the message, and
// leave a regular file byte for byte unchanged.
TEST_P(SettingsStoreBadOpen, ThrowsNamingThePathAndLeavesTheFileAsItWas)
{
    std::string path = GetParam().Prepare(_dir);
    // Only regular files are read. Reading the FIFO here would wait for a writer that never comes.
    std::string before = fs::is_regular_file(path) ? ReadFile(path) : "";
    try
    {
        SqliteSettingsStore store(path);
        FAIL() << "opened a bad store";
    }
    catch (const SettingsStoreError& error)
    {
        EXPECT_EQ(error.Kind(), GetParam().Kind) << error.what();
        EXPECT_EQ(error.Path(), path);
        EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
    }
    if (fs::is_regular_file(path))
    {
        EXPECT_TRUE(ReadFile(path) == before) << "a failed open changed the file";
    }
}

// Only damaged contents may be moved aside. When the path itself is the problem the error must
// reach the caller and no renamed file may appear.
TEST_P(SettingsStoreBadOpen, OpenOrRecreateRecoversOnlyFromCorruptFiles)
{
    std::string path = GetParam().Prepare(_dir);
    std::string before = fs::is_regular_file(path) ? ReadFile(path) : "";
    Core::ScopedLogCapture log;
    if (GetParam().Kind != SettingsStoreErrorKind::Corrupt)
    {
        EXPECT_THROW(SqliteSettingsStore::OpenOrRecreate(path), SettingsStoreError);
        EXPECT_FALSE(fs::exists(path + ".corrupt-1"));
        return;
    }
    auto store = SqliteSettingsStore::OpenOrRecreate(path);
    // The broken database was filled with key0 to key199, so finding key0 would mean that the old
    // contents were still in use.
    EXPECT_FALSE(store->HasKey("key0"));
    store->SetString("CHECKPOINT", "Ch2");
    EXPECT_TRUE(ReadFile(path + ".corrupt-1") == before) << "the bad file must be kept, byte for byte";
    auto errors = log.Lines(Core::LogLevel::Error);
    // One recovery logs one error, and that line has to tell where the old file went.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(path), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("moved it to " + path + ".corrupt-1"), std::string::npos) << errors[0];
    // The replacement is closed and opened again the ordinary way, which shows that it is a valid
    // store on disk and not just a working object.
    store.reset();
    EXPECT_EQ(SqliteSettingsStore(path).GetString("CHECKPOINT"), "Ch2");
}

INSTANTIATE_TEST_SUITE_P(Files, SettingsStoreBadOpen, testing::ValuesIn(BadOpenCases()),
                         [](const auto& param) { return param.param.Name; });

// An empty file is a valid empty database to SQLite, so it must open without an error and take
// writes that last.
TEST(SqliteSettingsStore, ZeroLengthFileIsAnEmptyStore)
{
    TempDir dir;
    std::string path = dir.File("s.db");
    WriteFile(path, "");
    {
        SqliteSettingsStore store(path);
        EXPECT_FALSE(store.HasKey("LIVES"));
        store.SetInt("LIVES", 3);
    }
    EXPECT_EQ(SqliteSettingsStore(path).GetInt("LIVES"), 3);
}

TEST(SqliteSettingsStore, RepeatedRecoveryPicksTheNextFreeName)
{
    TempDir dir;
    std::string path = dir.File("s.db");
    Core::ScopedLogCapture log;
    for (int round = 1; round <= 2; ++round)
    {
        // The round number makes the two files differ, so the comparison shows which one was moved
        // to which name.
        std::string bad = "not a database, round " + std::to_string(round) + std::string(600, '#');
        WriteFile(path, bad);
        // The returned store is destroyed at the end of this statement, so it is closed before the
        // next round overwrites its file.
        SqliteSettingsStore::OpenOrRecreate(path);
        EXPECT_EQ(ReadFile(path + ".corrupt-" + std::to_string(round)), bad);
    }
    EXPECT_EQ(log.Lines(Core::LogLevel::Error).size(), 2u);
}

// The log and index files belong to the bad file and travel with it: they may hold the
// newest progress, and someone recovering it by hand needs all three.
TEST(SqliteSettingsStore, RecoveryMovesTheOldLogAlong)
{
    TempDir dir;
    std::string path = dir.File("s.db");
    WriteFile(path, std::string(4096, 'x'));
    WriteFile(path + "-wal", "old log");
    WriteFile(path + "-shm", "old index");
    Core::ScopedLogCapture log;
    auto store = SqliteSettingsStore::OpenOrRecreate(path);
    // Writes through the new store before the old files are compared, so they must stay intact
    // even while the new database is in use.
    store->SetInt("LIVES", 3);
    EXPECT_EQ(ReadFile(path + ".corrupt-1-wal"), "old log");
    EXPECT_EQ(ReadFile(path + ".corrupt-1-shm"), "old index");
    EXPECT_EQ(store->GetInt("LIVES"), 3);
}

// The file is a sound database whose settings table has other columns. That must be reported as
// Failed rather than Corrupt, because a Corrupt result would have it moved aside.
TEST(SqliteSettingsStore, ForeignDatabaseIsRefusedAndNotMovedAside)
{
    TempDir dir;
    std::string path = dir.File("s.db");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(
                  db, "CREATE TABLE settings (name TEXT, data BLOB); INSERT INTO settings VALUES ('a', 'b')",
                  nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    try
    {
        SqliteSettingsStore::OpenOrRecreate(path);
        FAIL() << "opened a database with another schema";
    }
    catch (const SettingsStoreError& error)
    {
        EXPECT_EQ(error.Kind(), SettingsStoreErrorKind::Failed) << error.what();
    }
    EXPECT_FALSE(fs::exists(path + ".corrupt-1"));
}

// ---------------------------------------------------------------------------------------------
// Permissions. Root ignores them, so these run in a child that drops to an unprivileged user.

enum ChildResult
{
    // These travel as process exit codes, so they must fit in 0 to 255. Starting at 10 keeps them
    // apart from the usual 0 and 1.
    Refused = 10,
    OpenedAnyway = 11,
    OtherError = 12,
    CannotDropPrivileges = 13,
};

// Runs body in a forked child and returns its exit code, or -1 if a signal ended it. Failures
// recorded by GoogleTest in the child do not reach the parent, so body has to report through its
// result.
int RunUnprivileged(const std::function<int()>& body)
{
    pid_t child = fork();
    if (child == 0)
    {
        // The group is dropped first, because after setuid the process no longer has the right to
        // change it. Without root the child simply keeps its user.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(CannotDropPrivileges);
        // _exit skips the exit handlers and stream buffers copied from the parent, which would
        // otherwise run or be written twice.
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Turns the outcome into an exit code for RunUnprivileged. Every exception is caught here, since
// one escaping would unwind into the child's copy of the test runner.
int TryOpen(const std::string& path, SettingsStoreErrorKind expected, const std::string& message = {})
{
    try
    {
        SqliteSettingsStore store(path);
        // Opening alone may not show that the store is read-only, so a write is tried before the
        // result counts as opened.
        store.SetInt("LIVES", 1);
        return OpenedAnyway;
    }
    catch (const SettingsStoreError& error)
    {
        bool named = std::string(error.what()).find(path) != std::string::npos;
        bool says = std::string(error.what()).find(message) != std::string::npos;
        // Printed directly, because the exit code can only say that something was wrong, not which
        // text was missing.
        if (!says)
            std::fprintf(stderr, "message lacks \"%s\": %s\n", message.c_str(), error.what());
        // The error kind, the path in the message and the expected text must all match; otherwise
        // the refusal counts as OtherError.
        return error.Kind() == expected && named && says ? Refused : OtherError;
    }
    catch (...)
    {
        return OtherError;
    }
}

// FilePerms has an effect only when FileExists is true. FolderPerms applies to the folder around
// the store.
struct PermissionCase
{
    std::string Name;
    bool FileExists;
    fs::perms FilePerms;
    fs::perms FolderPerms;
    SettingsStoreErrorKind Kind;
    std::string Message = {}; // a part of the error's text
};

void PrintTo(const PermissionCase& c, std::ostream* os)
{
    *os << c.Name;
}

class SettingsStorePermissions : public testing::TestWithParam<PermissionCase>
{
};

TEST_P(SettingsStorePermissions, RefusesWithAClearErrorAndKeepsTheData)
{
    const PermissionCase& c = GetParam();
    TempDir dir;
    // The store gets a folder of its own, so its rights can change separately from those of the
    // temporary folder above it.
    fs::path folder = dir.Path() / "store";
    fs::create_directory(folder);
    std::string path = (folder / "s.db").string();
    if (c.FileExists)
    {
        // Written while the rights are still open. The temporary store is closed by the end of the
        // statement, so no connection is carried into the fork.
        SqliteSettingsStore(path).SetInt("LIVES", 2);
        fs::permissions(path, c.FilePerms);
    }
    // mkdtemp creates the folder for its owner alone. The child's user needs the execute right to
    // pass through it, or every case would fail for that reason instead of its own.
    fs::permissions(dir.Path(), fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
    fs::permissions(folder, c.FolderPerms);

    int result = RunUnprivileged([&] { return TryOpen(path, c.Kind, c.Message); });
    if (result == CannotDropPrivileges)
        GTEST_SKIP() << "cannot switch to an unprivileged user";
    EXPECT_EQ(result, Refused);

    // Gives the rights back so that the file can be read again and the folder removed.
    fs::permissions(folder, fs::perms::owner_all);
    if (c.FileExists)
    {
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
        // The child tried to store 1, so reading 2 shows that the refused write left nothing
        // behind.
        EXPECT_EQ(SqliteSettingsStore(path).GetInt("LIVES"), 2);
    }
    else
    {
        EXPECT_FALSE(fs::exists(path));
    }
}

// Mode 0755. A child that switched user is judged by the bits for others, so it can list and enter
// the folder but not create files there, such as SQLite's log.
constexpr auto ReadExec = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                          fs::perms::others_read | fs::perms::others_exec;
constexpr auto Everyone = fs::perms::all;
// Mode 0444: readable by all users and writable by none.
constexpr auto ReadOnlyFile = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
constexpr auto ReadWriteFile =
    ReadOnlyFile | fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;

INSTANTIATE_TEST_SUITE_P(
    Files, SettingsStorePermissions,
    testing::Values(PermissionCase{"ReadOnlyFile", true, ReadOnlyFile, Everyone,
                                   SettingsStoreErrorKind::ReadOnly},
                    PermissionCase{"ReadOnlyFileAndFolder", true, ReadOnlyFile, ReadExec,
                                   SettingsStoreErrorKind::ReadOnly},
                    PermissionCase{"WritableFileInReadOnlyFolder", true, ReadWriteFile, ReadExec,
                                   SettingsStoreErrorKind::ReadOnly},
                    PermissionCase{"NewFileInReadOnlyFolder", false, ReadOnlyFile, ReadExec,
                                   SettingsStoreErrorKind::CannotOpen,
                                   "cannot open: unable to open database file (is the folder writable?)"},
                    PermissionCase{"UnreadableFileInReadOnlyFolder", true, fs::perms::none, ReadExec,
                                   SettingsStoreErrorKind::CannotOpen, "(is the folder writable?)"}),
    [](const auto& param) { return param.param.Name; });

// ---------------------------------------------------------------------------------------------
// Durability, locking, checkpoints, threads.

// The child acknowledges writes and dies without closing anything, as a killed app would.
TEST(SqliteSettingsStore, AcknowledgedWritesSurviveAKill)
{
    TempDir dir;
    std::string path = dir.File("s.db");
    // A temporary, so this connection is closed before the fork. SQLite connections must not be
    // carried from a parent into its child.
    SqliteSettingsStore(path).SetInt("LIVES", 3);
    pid_t child = fork();
    if (child == 0)
    {
        SqliteSettingsStore store(path);
        store.SetString("CHECKPOINT", "Ch2_Bank");
        store.SetInt("LIVES", 2);
        store.DeleteKey("CB");
        // The signal ends the process at once, without running the store's destructor, so the
        // close cannot be what made the writes durable.
        raise(SIGKILL);
        _exit(1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // If the signal did not take effect, the child would reach _exit and this check would stop the
    // test.
    ASSERT_TRUE(WIFSIGNALED(status));
    SqliteSettingsStore store(path);
    EXPECT_EQ(store.GetString("CHECKPOINT"), "Ch2_Bank");
    EXPECT_EQ(store.GetInt("LIVES"), 2);
}

// A kill can leave the log file without its index file; opening as the player does replays the
// log (the crash benchmark's integrity check relies on this).
TEST(SqliteSettingsStore, ALogLeftWithoutItsIndexOpensWithEveryAcknowledgedWrite)
{
    TempDir dir;
    std::string path = dir.File("s.db");
    // The parent has not opened the database yet, so the child creates it and everything it writes
    // starts out in the log.
    pid_t child = fork();
    if (child == 0)
    {
        SqliteSettingsStore store(path);
        store.SetString("CHECKPOINT", "Ch2_Bank");
        store.SetInt("LIVES", 1);
        raise(SIGKILL);
        _exit(1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_GT(fs::file_size(path + "-wal"), 0u) << "the writes must still be in the log for this case";
    // Leaves the main file and the log without the index, which SQLite has to rebuild from the log
    // when it opens the database.
    fs::remove(path + "-shm");
    SqliteSettingsStore store(path);
    EXPECT_EQ(store.GetString("CHECKPOINT"), "Ch2_Bank");
    EXPECT_EQ(store.GetInt("LIVES"), 1);
}

// The store stays open while its main file is copied, so the value must have got there through
// Save and not through closing.
TEST(SqliteSettingsStore, SaveFoldsTheLogIntoTheMainFile)
{
    TempDir dir;
    std::string path = dir.File("s.db");
    SqliteSettingsStore store(path);
    store.SetString("CHECKPOINT", "Ch3_End");
    store.Save();
    EXPECT_EQ(fs::file_size(path + "-wal"), 0u);
    // The main file alone, without its log, must now hold the value.
    fs::copy_file(path, dir.File("copy.db"));
    // The copy has another name and therefore no log beside it, so what it returns comes from the
    // main file alone.
    EXPECT_EQ(SqliteSettingsStore(dir.File("copy.db")).GetString("CHECKPOINT"), "Ch3_End");
}

TEST(SqliteSettingsStore, WriteLockHeldElsewhereTimesOutAsBusyAndReadsGoOn)
{
    TempDir dir;
    std::string path = dir.File("s.db");
    // A short wait for the lock, so that the expected timeout does not hold up the test.
    SqliteSettingsStore store(path, 50ms);
    store.SetInt("LIVES", 3);

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    // IMMEDIATE takes the write lock at once. The change to 1 stays uncommitted, so 3, 2 and 1
    // tell apart the stored value, the refused write and the foreign one.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; UPDATE settings SET value = 1 WHERE key = 'LIVES'",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    try
    {
        store.SetInt("LIVES", 2);
        ADD_FAILURE() << "wrote through another connection's lock";
    }
    catch (const SettingsStoreError& error)
    {
        EXPECT_EQ(error.Kind(), SettingsStoreErrorKind::Busy) << error.what();
    }
    // In write-ahead logging a reader sees the last commit, so the other connection neither blocks
    // this read nor shows its own value.
    EXPECT_EQ(store.GetInt("LIVES"), 3);
    store.Save(); // a busy checkpoint is postponed, not an error: the writes are already durable
    ASSERT_EQ(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);

    // The same store must be able to write again once the lock is gone; a Busy error may not leave
    // it unusable.
    store.SetInt("LIVES", 2);
    EXPECT_EQ(store.GetInt("LIVES"), 2);
}

// Four threads share one store but each has its own two keys, so a thread must read back exactly
// the number it just wrote. A different value means that calls got mixed up.
TEST(SqliteSettingsStore, ConcurrentCallersDoNotInterfere)
{
    TempDir dir;
    SqliteSettingsStore store(dir.File("s.db"));
    constexpr int Threads = 4;
    constexpr int Writes = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back(
            [&store, t]
            {
                std::string key = "k" + std::to_string(t);
                for (int i = 1; i <= Writes; ++i)
                {
                    store.SetInt(key, i);
                    if (store.GetInt(key) != i)
                        ADD_FAILURE() << key << " lost write " << i;
                    // Mixes string writes with the integer ones, so calls of both types overlap
                    // between threads.
                    store.SetString(key + "s", std::to_string(i));
                }
            });
    // All threads must finish before the final reads, and before the store they hold by reference
    // is destroyed.
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < Threads; ++t)
    {
        EXPECT_EQ(store.GetInt("k" + std::to_string(t)), Writes);
        EXPECT_EQ(store.GetString("k" + std::to_string(t) + "s"), std::to_string(Writes));
    }
}

} // namespace
} // namespace Engine::Settings
