// Stores a checkpoint and a life count in a storyplayer data folder, so a run starts there:
//   scene_progress DATA_DIR CHECKPOINT LIVES
#include "engine/settings/SqliteSettingsStore.h"

#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 4)
    {
        std::cerr << "usage: scene_progress DATA_DIR CHECKPOINT LIVES\n";
        return 2;
    }
    try
    {
        const std::filesystem::path data = argv[1];
        std::filesystem::create_directories(data);
        auto store = Engine::Settings::SqliteSettingsStore::OpenOrRecreate((data / "settings.db").string());
        store->SetString("CHECKPOINT", argv[2]);
        store->SetInt("LIVES", std::stoi(argv[3]));
        store->Save();
    }
    catch (const std::exception& error)
    {
        std::cerr << "scene_progress: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
