// The settings store opened on any bytes as its file: it opens (and then reads and writes
// like the game does) or refuses with a SettingsStoreError; OpenOrRecreate always ends in a
// working store. Any other exception escapes and is reported as a crash.
#include "engine/core/Log.h"
#include "engine/settings/SqliteSettingsStore.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{
namespace fs = std::filesystem;

void Use(Engine::Settings::SqliteSettingsStore& store)
{
    (void)store.GetString("CHECKPOINT");
    std::int32_t lives = store.GetInt("LIVES");
    (void)store.HasKey("");
    store.SetInt("LIVES", lives > 0 ? lives - 1 : 3);
    store.SetString("CHECKPOINT", "Ch1_Intro");
    store.DeleteKey("CHECKPOINT");
    store.Save();
    if (store.GetInt("LIVES") != (lives > 0 ? lives - 1 : 3) || store.HasKey("CHECKPOINT"))
        std::abort(); // a write that returned is not what is read back
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Engine::Settings;
    static const fs::path folder = []
    {
        // Memory-backed when the machine has it: every write is synced, and a disk would make
        // each input cost several flushes.
        std::error_code probe;
        const fs::path base =
            fs::is_directory("/dev/shm", probe) ? fs::path("/dev/shm") : fs::temp_directory_path();
        fs::path p = base / ("sp-fuzz-settings-" + std::to_string(::getpid()));
        fs::create_directories(p);
        return p;
    }();
    Engine::Core::Log::ClearSinks(); // the recovery's error line, once per input
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        fs::remove(entry.path(), ec);
    const std::string path = (folder / "settings.db").string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    try
    {
        SqliteSettingsStore store(path);
        Use(store);
    }
    catch (const SettingsStoreError&)
    {
    }
    // The app's way in: a bad file is moved aside and a fresh store begins.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    fs::remove(path + "-wal", ec);
    fs::remove(path + "-shm", ec);
    try
    {
        std::unique_ptr<SqliteSettingsStore> store = SqliteSettingsStore::OpenOrRecreate(path);
        Use(*store);
    }
    catch (const SettingsStoreError& e)
    {
        // Only a corrupt file is recovered; a valid database of another program's schema is
        // not ours to move aside.
        if (e.Kind() == SettingsStoreErrorKind::Corrupt)
            std::abort();
    }
    return 0;
}
