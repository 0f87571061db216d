// Power cuts under the settings store: every acknowledged write survives, the database is
// never corrupt, and keys written together are kept together. The benchmark
// bench/settings (settings.powerloss) runs the same rounds 10,000 times.
#include "PowerLossVfs.h"

#include "engine/settings/SqliteSettingsStore.h"

#include <sqlite3.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
namespace fs = std::filesystem;
using namespace Engine::Settings;
using Testing::PowerLossVfs;

std::string Folder(const char* name)
{
    return (fs::temp_directory_path() / ("sp-powerloss-" + std::to_string(::getpid()) + "-" + name)).string();
}

// Without this the rounds below could pass for a VFS that loses nothing: a database written
// without syncs loses its commit at the cut, one written with them keeps it.
TEST(PowerLossVfs, ACutLosesExactlyTheWritesNotYetSynced)
{
    PowerLossVfs vfs;
    std::mt19937_64 random(1);
    const std::string folder = Folder("vfs");
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (const char* synchronous : {"OFF", "FULL"})
    {
        SCOPED_TRACE(synchronous);
        const std::string path = folder + "/raw-" + synchronous + ".db";
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db,
                               ("PRAGMA journal_mode=WAL; PRAGMA synchronous=" + std::string(synchronous) +
                                "; CREATE TABLE t (v); INSERT INTO t VALUES (1);")
                                   .c_str(),
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
        vfs.PowerCut(0.0, random);
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        const int rows = sqlite3_exec(db, "SELECT v FROM t", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        // OFF: nothing was ever synced, so the table is gone; FULL: the commit is on disk.
        EXPECT_EQ(rows == SQLITE_OK, std::string(synchronous) == "FULL");
    }
    fs::remove_all(folder);
}

TEST(SqliteSettingsStore, PowerCutsAtRandomPointsLoseNoAcknowledgedWrite)
{
    PowerLossVfs vfs;
    std::mt19937_64 random(20261225);
    const std::string folder = Folder("rounds");
    int acknowledged = 0;
    for (int round = 0; round < 150; ++round)
    {
        Testing::PowerLossRound r = Testing::RunPowerLossRound(vfs, folder, random);
        EXPECT_FALSE(r.Corrupt) << "round " << round << ": " << r.Detail;
        EXPECT_EQ(r.LostWrites, 0) << "round " << round << ": " << r.Detail;
        acknowledged += r.AcknowledgedWrites;
    }
    EXPECT_GT(acknowledged, 150) << "the cuts came before anything was written";
    fs::remove_all(folder);
}

} // namespace
