#pragma once
// A SQLite VFS that simulates a power cut under the settings store, as SQLite's own crash
// tests do. It wraps the system's VFS: writes reach the files at once (the page cache), but
// only a sync makes them survive. At a chosen I/O call the power "goes": that call and every
// later write or sync fails, and PowerCut() then puts each file back to what its last sync
// left, keeping each write made since with a given probability (0: every unsynced write is
// lost; in between: the disk wrote some of them, in any order). Installed as the default VFS,
// so the store under test opens through it unchanged.
#include <cstdint>
#include <random>
#include <string>

struct sqlite3_vfs;

namespace Engine::Settings::Testing
{

class PowerLossVfs
{
public:
    // Registers the VFS as SQLite's default; the destructor restores the previous default.
    PowerLossVfs();
    ~PowerLossVfs();
    PowerLossVfs(const PowerLossVfs&) = delete;
    PowerLossVfs& operator=(const PowerLossVfs&) = delete;

    // The power goes at the `count`-th write, truncate or sync from now (1: the next one).
    void FailAfter(std::uint64_t count);
    bool PowerIsOut() const;
    // Every file back to its synced bytes plus a random part of the unsynced writes; the
    // write-ahead log's index (-shm, memory in effect) is lost. Then the power is back.
    // Call with no connection open.
    void PowerCut(double keepUnsyncedWrite, std::mt19937_64& random);
    // I/O calls that could fail (writes, truncates, syncs) since construction.
    std::uint64_t IoCalls() const;

private:
    sqlite3_vfs* _previous = nullptr;
};

struct PowerLossRound
{
    bool Corrupt = false; // the reopened database failed to open or its integrity check
    int LostWrites = 0;   // acknowledged writes missing or changed after the cut
    int AcknowledgedWrites = 0;
    std::string Detail; // what was wrong, for the report
};

// One round in `folder`: opens the store, writes and checkpoints at random until the power
// goes at a random I/O call, cuts it, reopens the store and compares every key with what
// the acknowledged writes left (the one write in flight may hold either value).
PowerLossRound RunPowerLossRound(PowerLossVfs& vfs, const std::string& folder, std::mt19937_64& random);

} // namespace Engine::Settings::Testing
