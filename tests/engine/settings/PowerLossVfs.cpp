/*
 * Simulates a disk that loses unsynced data when the power goes, and runs randomized rounds of the
 * settings store on it. SQLite calls the functions here through a registered table, and they pass
 * each call on to the previous default VFS. Writes and truncates are also recorded per path in the
 * global state, and a sync turns the file's present contents into its durable image. A countdown
 * makes the power go at a chosen call, and PowerCut then rebuilds the files from the images. A
 * round writes until that happens, closes the store, cuts, reopens and compares. The store has to
 * be closed before the cut, because the files are rewritten behind SQLite's back.
 */
#include "PowerLossVfs.h"

#include "engine/settings/SqliteSettingsStore.h"

#include <sqlite3.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace Engine::Settings::Testing
{
namespace
{
namespace fs = std::filesystem;

// One change that reached the real file but no sync has covered yet. A truncate leaves Bytes empty
// and keeps its new size in Offset.
struct PendingWrite
{
    bool Truncate = false;
    sqlite3_int64 Offset = 0; // the new size for a truncate
    std::string Bytes;
};

// A file as the disk holds it after its last sync, and what was written since.
struct FileImage
{
    std::string Durable;
    // Oldest first. PowerCut replays the survivors in this order, so where two overlap the later
    // one wins, as it did in the real file.
    std::vector<PendingWrite> Pending;
};

// A file that is missing or cannot be opened reads as empty, which gives a newly created file an
// empty durable image.
std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Shared by every open file and by the PowerLossVfs methods. Mutex guards the images, the
// countdown and the counters, and PowerHolds expects its caller to hold it.
struct State
{
    sqlite3_vfs Vfs{};
    sqlite3_vfs* Real = nullptr;
    std::mutex Mutex;
    std::map<std::string, FileImage> Images;
    std::uint64_t Countdown = 0; // 0: the power stays on
    bool Dead = false;
    std::uint64_t IoCalls = 0;

    // Counts one write, truncate or sync; false when the power is (now) out.
    bool PowerHolds()
    {
        // Counted before the check, so calls refused after the cut are included in the total.
        ++IoCalls;
        if (Dead)
            return false;
        // With Countdown 3 two calls succeed and the third takes it to 0 and fails. The test for a
        // value above 0 comes first, so an unarmed countdown is not decremented and cannot wrap
        // around.
        if (Countdown > 0 && --Countdown == 0)
        {
            Dead = true;
            return false;
        }
        return true;
    }
};
// The callbacks are plain functions and reach their state through this pointer. It is set only
// while a PowerLossVfs exists.
State* g_state = nullptr;

// The layout of the block SQLite allocates for each open file. SQLite runs no constructor or
// destructor on it, so Open fills in the fields and Close frees Path.
struct TrackedFile
{
    sqlite3_file Base; // first: SQLite sees this
    sqlite3_file* Real;
    std::string* Path; // null for temporary files, which no power cut concerns
};

// The real file's storage follows ours, aligned for it.
constexpr std::size_t RealOffset = (sizeof(TrackedFile) + alignof(std::max_align_t) - 1) /
                                   alignof(std::max_align_t) * alignof(std::max_align_t);

// The cast holds only while Base stays the first member of TrackedFile.
TrackedFile* Tracked(sqlite3_file* file)
{
    return reinterpret_cast<TrackedFile*>(file);
}

// Does not ask PowerHolds, so a connection can still be closed after the power went.
int Close(sqlite3_file* file)
{
    TrackedFile* f = Tracked(file);
    // The real file has no method table if its open did not succeed, and then there is nothing to
    // close.
    int code = f->Real->pMethods ? f->Real->pMethods->xClose(f->Real) : SQLITE_OK;
    delete f->Path;
    f->Path = nullptr;
    return code;
}

// Reads come from the real file, so they see writes that were never synced, as reads through a
// page cache do. They are not counted and go on working when the power is out.
int Read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset)
{
    TrackedFile* f = Tracked(file);
    return f->Real->pMethods->xRead(f->Real, buffer, amount, offset);
}

// The lock spans both the real write and its record, so Pending has the order in which the file
// really changed. A write refused by PowerHolds touches neither.
int Write(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset)
{
    TrackedFile* f = Tracked(file);
    std::lock_guard lock(g_state->Mutex);
    if (!g_state->PowerHolds())
        return SQLITE_IOERR_WRITE;
    int code = f->Real->pMethods->xWrite(f->Real, buffer, amount, offset);
    if (code == SQLITE_OK && f->Path)
        g_state->Images[*f->Path].Pending.push_back(
            {false, offset, std::string(static_cast<const char*>(buffer), static_cast<std::size_t>(amount))});
    return code;
}

// Works like Write, with the new size stored as the offset. Replaying it in PowerCut cuts the
// image at the same point in the sequence.
int Truncate(sqlite3_file* file, sqlite3_int64 size)
{
    TrackedFile* f = Tracked(file);
    std::lock_guard lock(g_state->Mutex);
    if (!g_state->PowerHolds())
        return SQLITE_IOERR_TRUNCATE;
    int code = f->Real->pMethods->xTruncate(f->Real, size);
    if (code == SQLITE_OK && f->Path)
        g_state->Images[*f->Path].Pending.push_back({true, size, {}});
    return code;
}

int Sync(sqlite3_file* file, int flags)
{
    TrackedFile* f = Tracked(file);
    std::lock_guard lock(g_state->Mutex);
    if (!g_state->PowerHolds())
        return SQLITE_IOERR_FSYNC;
    // The simulated disk is the durable one: a real flush would only make rounds slower.
    (void)flags;
    // The real file already contains every accepted write, so reading it back equals the old
    // durable bytes with all pending changes applied. The pending list can then be dropped.
    if (f->Path)
    {
        FileImage& image = g_state->Images[*f->Path];
        image.Durable = ReadWhole(*f->Path);
        image.Pending.clear();
    }
    return SQLITE_OK;
}

// The size the running system sees, with unsynced writes included.
int FileSize(sqlite3_file* file, sqlite3_int64* size)
{
    TrackedFile* f = Tracked(file);
    return f->Real->pMethods->xFileSize(f->Real, size);
}
// Locking changes nothing on the simulated disk, so this and the other plain forwards neither
// count towards the cut nor fail because of it.
int Lock(sqlite3_file* file, int level)
{
    return Tracked(file)->Real->pMethods->xLock(Tracked(file)->Real, level);
}
int Unlock(sqlite3_file* file, int level)
{
    return Tracked(file)->Real->pMethods->xUnlock(Tracked(file)->Real, level);
}
int CheckReservedLock(sqlite3_file* file, int* out)
{
    return Tracked(file)->Real->pMethods->xCheckReservedLock(Tracked(file)->Real, out);
}
int FileControl(sqlite3_file* file, int op, void* arg)
{
    return Tracked(file)->Real->pMethods->xFileControl(Tracked(file)->Real, op, arg);
}
int SectorSize(sqlite3_file* file)
{
    return Tracked(file)->Real->pMethods->xSectorSize(Tracked(file)->Real);
}
int DeviceCharacteristics(sqlite3_file* file)
{
    return Tracked(file)->Real->pMethods->xDeviceCharacteristics(Tracked(file)->Real);
}
// Shared memory is handed straight to the real VFS and not recorded in an image. PowerCut deletes
// its file instead.
int ShmMap(sqlite3_file* file, int page, int size, int extend, void volatile** out)
{
    return Tracked(file)->Real->pMethods->xShmMap(Tracked(file)->Real, page, size, extend, out);
}
int ShmLock(sqlite3_file* file, int offset, int n, int flags)
{
    return Tracked(file)->Real->pMethods->xShmLock(Tracked(file)->Real, offset, n, flags);
}
void ShmBarrier(sqlite3_file* file)
{
    Tracked(file)->Real->pMethods->xShmBarrier(Tracked(file)->Real);
}
int ShmUnmap(sqlite3_file* file, int deleteFlag)
{
    return Tracked(file)->Real->pMethods->xShmUnmap(Tracked(file)->Real, deleteFlag);
}

// Version 2: shared memory for the WAL index, but no memory-mapped reads.
const sqlite3_io_methods Methods = {
    2,
    Close,
    Read,
    Write,
    Truncate,
    Sync,
    FileSize,
    Lock,
    Unlock,
    CheckReservedLock,
    FileControl,
    SectorSize,
    DeviceCharacteristics,
    ShmMap,
    ShmLock,
    ShmBarrier,
    ShmUnmap,
    nullptr,
    nullptr,
};

// Wraps a file opened by the real VFS. Base.pMethods stays null until everything has succeeded,
// because SQLite calls xClose after a failed open if that field is set.
int Open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags)
{
    TrackedFile* f = Tracked(file);
    f->Base.pMethods = nullptr;
    // The real VFS gets the rest of the same allocation as its own file object. If TrackedFile
    // takes 24 bytes and the strictest alignment is 16, that part starts at byte 32.
    f->Real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + RealOffset);
    f->Real->pMethods = nullptr;
    f->Path = nullptr;
    int code = g_state->Real->xOpen(g_state->Real, name, f->Real, flags, outFlags);
    if (code != SQLITE_OK)
    {
        // SQLite will not close this file, since Base.pMethods is null, so a real file left half
        // open has to be closed here.
        if (f->Real->pMethods)
            f->Real->pMethods->xClose(f->Real);
        return code;
    }
    if (name)
    {
        // Owned by the tracked file and freed in Close. An image already known for this path is
        // kept, so closing and reopening a file does not make its unsynced writes durable.
        f->Path = new std::string(name);
        std::lock_guard lock(g_state->Mutex);
        // A file first seen now holds what the disk held before: durable.
        if (g_state->Images.find(*f->Path) == g_state->Images.end())
            g_state->Images[*f->Path].Durable = ReadWhole(*f->Path);
    }
    f->Base.pMethods = &Methods;
    return SQLITE_OK;
}

// A delete counts towards the countdown too and fails once the power is out. The lock is released
// during the real delete and taken again for the image.
int Delete(sqlite3_vfs*, const char* name, int syncDir)
{
    {
        std::lock_guard lock(g_state->Mutex);
        if (!g_state->PowerHolds())
            return SQLITE_IOERR_DELETE;
    }
    int code = g_state->Real->xDelete(g_state->Real, name, syncDir);
    if (code == SQLITE_OK || code == SQLITE_IOERR_DELETE_NOENT)
    {
        // Taken as durable: SQLite syncs the folder after deleting where it matters.
        std::lock_guard lock(g_state->Mutex);
        // PowerCut writes out each image it finds, so one left behind would bring the deleted file
        // back. A file that was already missing is forgotten as well.
        g_state->Images.erase(name);
    }
    return code;
}

// The real VFS is passed its own pointer, not ours, because it may read its own fields through it.
// The forwards below do the same.
int Access(sqlite3_vfs*, const char* name, int flags, int* out)
{
    return g_state->Real->xAccess(g_state->Real, name, flags, out);
}
int FullPathname(sqlite3_vfs*, const char* name, int size, char* out)
{
    return g_state->Real->xFullPathname(g_state->Real, name, size, out);
}
int Randomness(sqlite3_vfs*, int size, char* out)
{
    return g_state->Real->xRandomness(g_state->Real, size, out);
}
int Sleep(sqlite3_vfs*, int microseconds)
{
    return g_state->Real->xSleep(g_state->Real, microseconds);
}
int CurrentTime(sqlite3_vfs*, double* out)
{
    return g_state->Real->xCurrentTime(g_state->Real, out);
}
int GetLastError(sqlite3_vfs*, int size, char* out)
{
    return g_state->Real->xGetLastError(g_state->Real, size, out);
}
int CurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out)
{
    return g_state->Real->xCurrentTimeInt64(g_state->Real, out);
}

// Replays one recorded change on an image in memory.
void Apply(std::string& bytes, const PendingWrite& write)
{
    if (write.Truncate)
    {
        bytes.resize(static_cast<std::size_t>(write.Offset));
        return;
    }
    const std::size_t end = static_cast<std::size_t>(write.Offset) + write.Bytes.size();
    // If an earlier write was lost, this one may start beyond the end. A 100-byte write at offset
    // 8192 on a 4096-byte image makes it 8292 bytes long, with zeros in the gap.
    if (bytes.size() < end)
        bytes.resize(end, '\0');
    std::memcpy(bytes.data() + write.Offset, write.Bytes.data(), write.Bytes.size());
}
} // namespace

PowerLossVfs::PowerLossVfs()
{
    // All instances would share g_state, so a second one is refused before anything is registered.
    if (g_state)
        throw std::logic_error("one power-loss VFS at a time");
    sqlite3_initialize();
    _previous = sqlite3_vfs_find(nullptr);
    // SQLite keeps the pointer to the registered VFS rather than a copy, so the state holding it
    // must live until it is unregistered.
    g_state = new State();
    g_state->Real = _previous;
    sqlite3_vfs& v = g_state->Vfs;
    v.iVersion = 2;
    // SQLite allocates this many bytes per file: our part, padded, plus whatever the real VFS
    // needs.
    v.szOsFile = static_cast<int>(RealOffset) + _previous->szOsFile;
    v.mxPathname = _previous->mxPathname;
    v.zName = "powerloss";
    v.xOpen = Open;
    v.xDelete = Delete;
    v.xAccess = Access;
    v.xFullPathname = FullPathname;
    v.xRandomness = Randomness;
    v.xSleep = Sleep;
    v.xCurrentTime = CurrentTime;
    v.xGetLastError = GetLastError;
    v.xCurrentTimeInt64 = CurrentTimeInt64;
    sqlite3_vfs_register(&v, 1);
}

// Unregisters before freeing the state, as SQLite still points into it until then. Connections
// opened through this VFS must be closed by now, since their callbacks use g_state.
PowerLossVfs::~PowerLossVfs()
{
    sqlite3_vfs_unregister(&g_state->Vfs);
    sqlite3_vfs_register(_previous, 1);
    delete g_state;
    g_state = nullptr;
}

// A count of 0 disarms the countdown. It does not bring the power back; PowerCut does that.
void PowerLossVfs::FailAfter(std::uint64_t count)
{
    std::lock_guard lock(g_state->Mutex);
    g_state->Countdown = count;
}

bool PowerLossVfs::PowerIsOut() const
{
    std::lock_guard lock(g_state->Mutex);
    return g_state->Dead;
}

std::uint64_t PowerLossVfs::IoCalls() const
{
    std::lock_guard lock(g_state->Mutex);
    return g_state->IoCalls;
}

void PowerLossVfs::PowerCut(double keepUnsyncedWrite, std::mt19937_64& random)
{
    std::lock_guard lock(g_state->Mutex);
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    for (auto& [path, image] : g_state->Images)
    {
        // Starts from the last synced bytes, not from the file as it stands, so whatever is not
        // replayed is lost. A file that was never synced and began empty ends up empty but still
        // exists.
        std::string bytes = image.Durable;
        // Each write is drawn for on its own. At 0.0 nothing is kept and no random number is used
        // up; at 1.0 everything is kept, as the draw stays below 1.
        for (const PendingWrite& write : image.Pending)
            if (keepUnsyncedWrite > 0.0 && chance(random) < keepUnsyncedWrite)
                Apply(bytes, write);
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // What survived is now on the disk, so a second cut right after this one changes nothing.
        image.Durable = bytes;
        image.Pending.clear();
        // The log's index lives in shared memory: it does not survive the cut.
        std::error_code ec;
        fs::remove(path + "-shm", ec);
    }
    g_state->Dead = false;
    g_state->Countdown = 0;
}

// ---- one round ---------------------------------------------------------------------------

namespace
{
// What a key holds: nothing (deleted or never set), an integer or a string.
struct Held
{
    bool Present = false;
    bool IsInt = false;
    std::int32_t Int = 0;
    std::string Text;
    // Two absent values are equal whatever their other fields hold. Otherwise the left side's
    // IsInt picks the field to compare, so both sides should describe a key of the same type.
    bool operator==(const Held& other) const
    {
        if (Present != other.Present)
            return false;
        return !Present || (IsInt ? Int == other.Int : Text == other.Text);
    }
};

std::string Describe(const Held& h)
{
    if (!h.Present)
        return "(none)";
    return h.IsInt ? std::to_string(h.Int)
                   : "\"" + h.Text.substr(0, 20) + "\"(" + std::to_string(h.Text.size()) + ")";
}

// Asks HasKey first, because a missing key and a stored zero or empty string would look alike
// through the getters. The caller supplies the type.
Held Read(const SqliteSettingsStore& store, const std::string& key, bool isInt)
{
    Held h;
    h.Present = store.HasKey(key);
    h.IsInt = isInt;
    if (h.Present)
    {
        if (isInt)
            h.Int = store.GetInt(key);
        else
            h.Text = store.GetString(key);
    }
    return h;
}

constexpr int Keys = 12;
// Even numbers give integer keys and odd ones string keys: i0, s1, i2 up to s11. A key thus keeps
// its type for the whole round.
std::string KeyName(int k)
{
    return (k % 2 == 0 ? "i" : "s") + std::to_string(k);
}
} // namespace

PowerLossRound RunPowerLossRound(PowerLossVfs& vfs, const std::string& folder, std::mt19937_64& random)
{
    PowerLossRound round;
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder);
    const std::string path = (fs::path(folder) / "settings.db").string();

    std::map<std::string, Held> acknowledged;
    // The write in flight when the power went: each of its keys may hold the old or the new
    // value, and keys written together must all be old or all new.
    std::map<std::string, Held> inFlight;
    auto rnd = [&](int n) { return static_cast<int>(random() % static_cast<std::uint64_t>(n)); };
    auto text = [&]
    {
        // Up to a few pages, so values spill into overflow pages and the log grows.
        std::string t(static_cast<std::size_t>(rnd(4) == 0 ? rnd(9000) : rnd(60)), ' ');
        for (char& c : t)
            c = static_cast<char>('a' + rnd(26));
        return t;
    };

    {
        SqliteSettingsStore store(path);
        // Some history first, acknowledged and checkpointed into the main file.
        for (int k = 0; k < Keys; ++k)
        {
            Held h{true, k % 2 == 0, rnd(1000), {}};
            if (h.IsInt)
                store.SetInt(KeyName(k), h.Int);
            else
                store.SetString(KeyName(k), h.Text = text());
            acknowledged[KeyName(k)] = h;
        }
        // Done before the countdown is armed, so every round starts with all twelve keys stored.
        store.Save();

        // Between 1 and 160, never 0, which would leave the countdown unarmed.
        vfs.FailAfter(1 + static_cast<std::uint64_t>(rnd(160)));
        for (int op = 0; op < 60 && !vfs.PowerIsOut(); ++op)
        {
            const int k = rnd(Keys);
            const std::string key = KeyName(k);
            // Of ten values, 0 to 4 set a key, 5 deletes one, 6 and 7 write the pair, 8 and 9
            // save.
            const int kind = rnd(10);
            std::map<std::string, Held> next;
            try
            {
                if (kind < 5)
                {
                    Held h{true, k % 2 == 0, rnd(100000), {}};
                    if (!h.IsInt)
                        h.Text = text();
                    next[key] = h;
                    // Noted before the call, so that when the store throws, inFlight still says
                    // what was being written.
                    inFlight = next;
                    if (h.IsInt)
                        store.SetInt(key, h.Int);
                    else
                        store.SetString(key, h.Text);
                }
                else if (kind < 6)
                {
                    next[key] = Held{false, k % 2 == 0, 0, {}};
                    inFlight = next;
                    store.DeleteKey(key);
                }
                else if (kind < 8)
                {
                    // Lives and checkpoint, as the game writes them: together.
                    Held lives{true, true, rnd(4), {}};
                    Held checkpoint{true, false, 0, "Ch" + std::to_string(rnd(9)) + "_" + text()};
                    next["LIVES"] = lives;
                    next["CHECKPOINT"] = checkpoint;
                    inFlight = next;
                    store.WriteTogether(
                        [&]
                        {
                            store.SetInt("LIVES", lives.Int);
                            store.SetString("CHECKPOINT", checkpoint.Text);
                        });
                }
                else
                {
                    // A save carries no new value, so if it fails no key may differ from its
                    // acknowledged value.
                    inFlight.clear();
                    store.Save();
                }
                // Reached only when the store returned without throwing, which is what
                // acknowledges the write. A save has nothing to copy but still adds to the count.
                for (auto& [name, held] : next)
                    acknowledged[name] = held;
                inFlight.clear();
                ++round.AcknowledgedWrites;
            }
            catch (const SettingsStoreError&)
            {
                if (!vfs.PowerIsOut())
                    throw; // a failure the cut did not cause
                break;
            }
        }
    }
    // The store's scope has ended, so no connection is open. About half the rounds lose every
    // unsynced write; the others keep each with one random probability.
    vfs.PowerCut(rnd(2) == 0 ? 0.0 : std::uniform_real_distribution<double>(0.0, 1.0)(random), random);

    try
    {
        SqliteSettingsStore reopened(path); // runs the integrity check
        bool flightOld = true, flightNew = true;
        // The pair may have been in flight without ever being acknowledged. Entering both as
        // absent makes the loop read them, so a half-written first pair is noticed.
        std::map<std::string, Held> expected = acknowledged;
        if (!expected.count("LIVES"))
            expected["LIVES"] = Held{false, true, 0, {}};
        if (!expected.count("CHECKPOINT"))
            expected["CHECKPOINT"] = Held{false, false, 0, {}};
        for (const auto& [name, want] : expected)
        {
            Held got = Read(reopened, name, want.IsInt);
            auto flying = inFlight.find(name);
            const bool isNew = flying != inFlight.end() && got == flying->second;
            if (flying != inFlight.end())
            {
                // If LIVES reads new and CHECKPOINT reads old, the first clears flightOld and the
                // second clears flightNew. A value equal to both old and new clears neither.
                flightOld = flightOld && got == want;
                flightNew = flightNew && isNew;
            }
            if (!(got == want) && !isNew)
            {
                ++round.LostWrites;
                round.Detail += name + " reads " + Describe(got) + ", acknowledged " + Describe(want) + "; ";
            }
        }
        // Both flags false means the write was split. The check is skipped when a lost write was
        // already counted, to avoid reporting the same damage twice.
        if (!inFlight.empty() && !flightOld && !flightNew && round.LostWrites == 0)
        {
            ++round.LostWrites;
            round.Detail += "a write of several keys was kept in part; ";
        }
    }
    catch (const SettingsStoreError& e)
    {
        // A store error while reopening or while reading the keys back ends up here, and its text
        // replaces any detail gathered so far.
        round.Corrupt = true;
        round.Detail = e.what();
    }
    return round;
}

} // namespace Engine::Settings::Testing
