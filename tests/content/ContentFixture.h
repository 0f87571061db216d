#pragma once
// A real asset system over a content folder made in a temporary directory: two generated
// video clips, an object template for chapter content, a corrupt video and a timeline, with
// the catalog built from the files. Loads are waited for by stepping the frame loop with the
// time scale at 0, so game-time schedules do not move while the workers run.
#include "engine/assets/AssetSystem.h"
#include "engine/assets/CatalogBuilder.h"
#include "engine/core/World.h"
#include "engine/media/TestMedia.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace ContentTests
{

namespace fs = std::filesystem;

class TempDir
{
public:
    TempDir()
    {
        std::string pattern = (fs::temp_directory_path() / "sp-content-XXXXXX").string();
        _path = ::mkdtemp(pattern.data());
    }
    ~TempDir()
    {
        std::error_code ec;
        fs::remove_all(_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& Path() const { return _path; }

private:
    fs::path _path;
};

inline void WriteText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

class ContentFolder
{
public:
    ContentFolder()
    {
        const fs::path root = _dir.Path();
        fs::create_directories(root / "videos");
        fs::copy_file(TestMedia::ShortSilentClip(), root / "videos/a.mp4");
        fs::copy_file(TestMedia::CounterClip(), root / "videos/b.mp4");
        WriteText(root / "videos/broken.mp4", std::string(4096, 'x'));
        WriteText(root / "chapters/one.template.json", R"({"name": "One", "objects": [{"name": "Root"}]})");
        WriteText(root / "chapters/two.template.json", R"({"name": "Two", "objects": [{"name": "Root"}]})");
        WriteText(root / "timelines/intro.timeline.json", R"({"duration": 1})");
        Engine::Assets::CatalogBuildResult built = Engine::Assets::BuildCatalog(root.string());
        if (!built.Ok())
            throw std::runtime_error("the test catalog could not be built");
        Catalog = *built.Value;
        // Same size, other bytes: the load's SHA-256 check fails.
        WriteText(root / "videos/broken.mp4", std::string(4096, 'y'));
    }
    std::string Root() const { return _dir.Path().string(); }
    Engine::Assets::Catalog Catalog;

private:
    TempDir _dir;
};

// Steps frames with game time stopped until the condition holds or a real-time bound passes.
inline bool StepUntil(Engine::Core::World& world, const std::function<bool()>& condition,
                      double maxSeconds = 30.0)
{
    const float scale = world.Clock().TimeScale();
    world.Clock().SetTimeScale(0.0f);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(maxSeconds);
    bool held = true;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            held = false;
            break;
        }
        world.Step();
        std::this_thread::yield();
    }
    world.Clock().SetTimeScale(scale);
    return held;
}

} // namespace ContentTests
