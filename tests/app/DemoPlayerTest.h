#pragma once
// The fixture of the tests that play the demo story with the real storyplayer: a data folder
// and a trace of the test's own, the demo media made (or the test skipped saying why), and the
// stored progress a run starts from.
#include "PlayerRun.h"

#include "engine/settings/SqliteSettingsStore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace AppTests
{

class DemoPlayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string problem = EnsureDemoMedia();
        if (!problem.empty())
            GTEST_SKIP() << problem;
    }

    // Plays the demo headless, at a fixed step of 60 frames per game second and in the main
    // scene unless `options` set a step or a scene of their own. Returns the trace; the console
    // is in `Output` and the exit code in `code`.
    std::vector<TraceLine> Play(const std::string& options, int& code)
    {
        const std::filesystem::path trace = Folder.Path / "trace.jsonl";
        std::filesystem::remove(trace);
        const auto lacks = [&](const char* option) { return options.find(option) == std::string::npos; };
        Output = RunPlayer(std::string("--headless") + (lacks("--fixed-step") ? " --fixed-step" : "") +
                               (lacks("--scene ") ? " --scene Main_VideoPlayer" : "") + " --content " +
                               DemoFolder().string() + " --data " + Data().string() + " --trace " +
                               trace.string() + " " + options,
                           code);
        return ReadTrace(trace);
    }

    // The settings store of the runs, made when it is not there yet.
    std::unique_ptr<Engine::Settings::SqliteSettingsStore> Store()
    {
        std::filesystem::create_directories(Data());
        return Engine::Settings::SqliteSettingsStore::OpenOrRecreate((Data() / "settings.db").string());
    }

    // A checkpoint and lives as the game stores them, for a run to resume at.
    void StoreProgress(const std::string& checkpoint, int lives)
    {
        auto store = Store();
        store->SetString("CHECKPOINT", checkpoint);
        store->SetInt("LIVES", lives);
        store->Save();
    }

    std::filesystem::path Data() const { return Folder.Path / "data"; }

    TempFolder Folder{"demo-run"};
    std::string Output;
};

} // namespace AppTests
