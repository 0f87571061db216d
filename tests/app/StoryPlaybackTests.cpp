// The demo story played end to end by the real storyplayer over content/demo (headless, fixed
// step): the first chapter's road from a new game through two decisions to the losing ending
// and the replay at the checkpoint, read back from the trace with the game time of each line;
// resuming at a stored checkpoint; and the story services over bad content.
#include "PlayerRun.h"

#include "app/StoryServices.h"
#include "engine/assets/AssetSystem.h"
#include "engine/assets/CatalogBuilder.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/media/AudioClip.h"
#include "engine/settings/SqliteSettingsStore.h"
#include "engine/timeline/TimelineDirector.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

namespace
{

using namespace AppTests;
namespace fs = std::filesystem;

constexpr double Frame = 1.0 / 60.0;

// Walks the trace forward: each expected line must come after the previous one.
class TraceCursor
{
public:
    explicit TraceCursor(const std::vector<TraceLine>& lines) : _lines(lines) {}

    // The next line that starts with `prefix`; fails the test when there is none.
    const TraceLine* Next(const std::string& prefix)
    {
        for (std::size_t i = _at; i < _lines.size(); ++i)
            if (_lines[i].Message.starts_with(prefix))
            {
                _at = i + 1;
                return &_lines[i];
            }
        ADD_FAILURE() << "no \"" << prefix << "\" after line " << _at << " of the trace";
        return nullptr;
    }

private:
    const std::vector<TraceLine>& _lines;
    std::size_t _at = 0;
};


class DemoStory : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string problem = EnsureDemoMedia();
        if (!problem.empty())
            GTEST_SKIP() << problem;
    }

    // Plays the demo; the trace is returned, the exit code in `code`.
    std::vector<TraceLine> Play(const std::string& options, int& code)
    {
        const fs::path trace = Folder.Path / "trace.jsonl";
        Output = RunPlayer("--headless --fixed-step --content " + DemoFolder().string() + " --data " +
                               (Folder.Path / "data").string() + " --trace " + trace.string() + " " + options,
                           code);
        return ReadTrace(trace);
    }

    void StoreProgress(const std::string& checkpoint, int lives)
    {
        fs::create_directories(Folder.Path / "data");
        auto store = Engine::Settings::SqliteSettingsStore::OpenOrRecreate((Folder.Path / "data/settings.db").string());
        store->SetString("CHECKPOINT", checkpoint);
        store->SetInt("LIVES", lives);
        store->Save();
    }

    TempFolder Folder{"story-playback"};
    std::string Output;
};

// A new game: the intro plays, Ch1_Q1 times out to its default answer, the city flat plays,
// the gaze rests on the middle answer of Ch1_Q2 (waiting), the losing ending plays with its
// voice-over's length as the game-over delay, and the story replays from the checkpoint.
TEST_F(DemoStory, NewGamePlaysTheFirstChapterToTheLosingEndingAndReplaysAtTheCheckpoint)
{
    // The middle answer button sits 0.46 m below the eyes, 3 m ahead.
    const fs::path look = Folder.Path / "look.json";
    std::ofstream(look) << R"([{"t": 0, "yaw": 0, "pitch": 8.7}])";
    int code = -1;
    const auto trace = Play("--seconds 52 --reset-progress --head-script " + look.string(), code);
    ASSERT_EQ(code, 0) << Output;

    TraceCursor at(trace);
    const TraceLine* start = at.Next("no checkpoint saved");
    const TraceLine* intro = at.Next("enter Ch1_Intro TimelineNode");
    const TraceLine* saved = at.Next("saving checkpoint Ch1_Intro");
    const TraceLine* preparing = at.Next("Preparing video");
    const TraceLine* prepared = at.Next("Video prepared");
    const TraceLine* playing = at.Next("play video");
    const TraceLine* question1 = at.Next("enter Ch1_Q1 DecisionNode");
    const TraceLine* answer1 = at.Next("answer 0 by timeout at Ch1_Q1");
    const TraceLine* city = at.Next("enter Ch1_CityFlat TimelineNode");
    const TraceLine* cityPlaying = at.Next("play video");
    const TraceLine* question2 = at.Next("enter Ch1_Q2 DecisionNode");
    const TraceLine* answer2 = at.Next("answer 2 by dwell at Ch1_Q2");
    const TraceLine* wait = at.Next("enter Ch1_Wait TimelineNode");
    const TraceLine* gameOver = at.Next("game over delay ");
    const TraceLine* waitPlaying = at.Next("play video");
    const TraceLine* replay = at.Next("enter Ch1_Intro TimelineNode");
    const TraceLine* savedAgain = at.Next("saving checkpoint Ch1_Intro");
    ASSERT_FALSE(HasFailure()) << Output;

    // The driver starts 0.5 s after the scene; each step follows the one it waits for.
    EXPECT_NEAR(start->Time, 0.5, 0.1);
    EXPECT_NEAR(intro->Time - start->Time, Frame, 1e-3);
    EXPECT_DOUBLE_EQ(saved->Time, intro->Time);
    // Loads and preparations hold the fixed-step clock, so each ends one frame after it began.
    EXPECT_NEAR(preparing->Time - intro->Time, Frame, 1e-3);
    EXPECT_NEAR(prepared->Time - preparing->Time, 0.0, 1e-3);
    EXPECT_DOUBLE_EQ(playing->Time, prepared->Time);
    // The intro's timeline is 4 s; the runner enters the next node a frame or two later.
    EXPECT_NEAR(question1->Time - playing->Time, 4.0 + 2 * Frame, 1.5 * Frame);
    EXPECT_NEAR(answer1->Time - question1->Time, 20.0, Frame); // the default countdown
    EXPECT_NEAR(city->Time - answer1->Time, 5.0 + 2 * Frame, 1.5 * Frame);
    EXPECT_NEAR(question2->Time - cityPlaying->Time, 4.0 + 2 * Frame, 1.5 * Frame);
    EXPECT_NEAR(answer2->Time - question2->Time, 2.0, 3 * Frame); // the gaze dwell
    EXPECT_NEAR(wait->Time - answer2->Time, 5.0 + 2 * Frame, 1.5 * Frame);

    // The ending's audio delay is its voice-over's length.
    auto voiceOver = Engine::Media::LoadAudioClip((DemoFolder() / "generated/audio/vo_ch1_wait.wav").string());
    ASSERT_TRUE(voiceOver.Clip) << voiceOver.Error;
    EXPECT_NEAR(std::stod(gameOver->Message.substr(std::string("game over delay ").size())),
                voiceOver.Clip->Length(), 1e-4);
    EXPECT_NEAR(gameOver->Time - wait->Time, Frame, 1e-3);
    // A lost life: the scene ends 4 s after it started, the replay comes 3 s later (the
    // scene has no game-over screen to take a longer delay from).
    EXPECT_NEAR(replay->Time - waitPlaying->Time, 4.0 + 3.0 + 2 * Frame, 2.5 * Frame);
    EXPECT_DOUBLE_EQ(savedAgain->Time, replay->Time);

    for (const TraceLine& line : trace)
        EXPECT_EQ(line.Message.find("Exception in"), std::string::npos) << line.Message;
}

struct StoredProgressCase
{
    const char* Name;
    std::string Checkpoint;
    std::string Expected;    // the first line of the story's start
    std::string NotExpected; // a line that must not appear
    std::vector<std::string> Then; // later lines, in order
};

class StoredProgress : public DemoStory, public ::testing::WithParamInterface<StoredProgressCase>
{
};

TEST_P(StoredProgress, StartsWhereTheStoreSays)
{
    StoreProgress(GetParam().Checkpoint, 2);
    int code = -1;
    const auto trace = Play("--seconds 2", code);
    ASSERT_EQ(code, 0) << Output;
    TraceCursor at(trace);
    const TraceLine* first = at.Next(GetParam().Expected);
    ASSERT_TRUE(first) << Output;
    EXPECT_NEAR(first->Time, 0.5, 0.1);
    for (const std::string& then : GetParam().Then)
        EXPECT_TRUE(at.Next(then)) << Output;
    for (const TraceLine& line : trace)
    {
        EXPECT_FALSE(line.Message.starts_with(GetParam().NotExpected)) << line.Message;
        EXPECT_EQ(line.Message.find("Exception in"), std::string::npos) << line.Message;
    }
}

INSTANTIATE_TEST_SUITE_P(
    DemoStory, StoredProgress,
    ::testing::Values(
        StoredProgressCase{"NewGame", "", "enter Ch1_Intro TimelineNode", "saving checkpoint Ch1_CityFlat", {}},
        StoredProgressCase{"AtACheckpoint", "Ch1_CityFlat", "enter Ch1_CityFlat TimelineNode", "no checkpoint saved", {}},
        StoredProgressCase{"AtADecision", "Ch1_Q2", "enter Ch1_Q2 DecisionNode", "no checkpoint saved", {}},
        // A node the story no longer has: reported, and the story starts from the beginning.
        StoredProgressCase{"AtANodeThatIsGone", "Ch9_Gone", "Ch9_Gone node not found", "no checkpoint saved",
                           {"Warning: the saved checkpoint Ch9_Gone is no longer in the story; starting from the "
                            "beginning (the lives stay)",
                            "enter Ch1_Intro TimelineNode"}}),
    [](const auto& param) { return std::string(param.param.Name); });

// ---- the story services over bad content -----------------------------------------------

struct ContentFile
{
    std::string Path;
    std::string Text;
};

struct BadContentCase
{
    const char* Name;
    std::vector<ContentFile> Files;
    bool GraphLoads;
    std::vector<std::string> Errors; // log lines at error level that must appear
    bool GoodMediaResolves = false;  // audio/good and timeline/good are in the folder
};

// A valid 16-bit mono WAV of `frames` silent samples at 8 kHz.
std::string Wav(std::uint32_t frames)
{
    auto word = [](std::string& out, std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    std::string out = "RIFF";
    word(out, 36 + frames * 2, 4);
    out += "WAVEfmt ";
    word(out, 16, 4);
    word(out, 1, 2);
    word(out, 1, 2);
    word(out, 8000, 4);
    word(out, 16000, 4);
    word(out, 2, 2);
    word(out, 16, 2);
    out += "data";
    word(out, frames * 2, 4);
    out.append(frames * 2, '\0');
    return out;
}

class StoryServicesContent : public ::testing::TestWithParam<BadContentCase>
{
};

const char* const SmallStory = R"({"startNode": "A", "nodes": [
  {"kind": "TimelineNode", "name": "A", "nodeType": "End", "endTexture": "texture/gone",
   "ports": [{"name": "Input", "direction": "input"}]}]})";

TEST_P(StoryServicesContent, ReportsWhatItCannotUseAndNeverHangs)
{
    TempFolder folder("story-services");
    for (const ContentFile& file : GetParam().Files)
    {
        fs::create_directories((folder.Path / file.Path).parent_path());
        std::ofstream(folder.Path / file.Path, std::ios::binary) << file.Text;
    }
    Engine::Core::ScopedLogCapture log;
    Engine::Core::World world;
    auto built = Engine::Assets::BuildCatalog(folder.Path.string());
    ASSERT_TRUE(built.Ok());
    Engine::Assets::AssetSystemOptions options;
    options.ContentRoot = folder.Path.string();
    options.CacheRoot = (folder.Path / "cache").string();
    options.LocalOnly = true;
    Engine::Assets::AssetSystem assets(world, std::move(*built.Value), options);
    {
        App::StoryServices services(world, &assets, folder.Path);
        EXPECT_EQ(services.Graph() != nullptr, GetParam().GraphLoads);
        EXPECT_EQ(services.LoadGraph(Engine::Core::AssetRef{"story"}) != nullptr, GetParam().GraphLoads);
        EXPECT_EQ(services.LoadGraph(Engine::Core::AssetRef{"another/story"}), nullptr);

        bool done = false;
        services.Preload([&] { done = true; });
        // The loads run on the asset workers: step the frame until their completions arrive.
        for (int frame = 0; frame < 10000 && !done; ++frame)
        {
            world.Step();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(done) << "the preload never ended";

        // Nothing that failed resolves, and asking again does not repeat the error line.
        EXPECT_EQ(services.FindAudioClip(Engine::Core::AssetRef{"audio/broken"}), nullptr);
        EXPECT_EQ(services.FindTexture(Engine::Core::AssetRef{"texture/gone"}), nullptr);
        const std::size_t errors = log.Lines(Engine::Core::LogLevel::Error).size();
        services.FindTexture(Engine::Core::AssetRef{"texture/gone"});
        EXPECT_EQ(log.Lines(Engine::Core::LogLevel::Error).size(), errors);
        EXPECT_EQ(services.FindVideoClip(Engine::Core::AssetRef{""}), nullptr);

        if (GetParam().GoodMediaResolves)
        {
            auto clip = services.FindAudioClip(Engine::Core::AssetRef{"audio/good"});
            ASSERT_TRUE(clip);
            EXPECT_EQ(clip->Name(), "good");
            EXPECT_NEAR(clip->Length(), 0.5f, 1e-3f);
            // A director named by reference in a scene gets its timeline when the scene is bound.
            Engine::Timeline::RegisterTimelineComponents(Engine::Core::ComponentRegistry::Instance());
            auto& scene = world.CreateScene("Bound");
            auto& director = scene.CreateObject("Scene").AddComponent<Engine::Timeline::TimelineDirector>();
            Engine::Core::ComponentRegistry::Instance()
                .Find("TimelineDirector")
                ->FindField("_timeline")
                ->Set(director, Engine::Core::Value(Engine::Core::AssetRef{"timeline/good"}));
            services.BindScene(scene);
            ASSERT_TRUE(director.Asset());
            EXPECT_DOUBLE_EQ(director.Duration(), 2.0);
            world.UnloadScene(scene);
        }
    }
    const auto errors = log.Lines(Engine::Core::LogLevel::Error);
    for (const std::string& error : GetParam().Errors)
        EXPECT_TRUE(std::any_of(errors.begin(), errors.end(),
                                [&](const std::string& line) { return line.find(error) != std::string::npos; }))
            << error;
    EXPECT_EQ(world.FindService<Timeline::IMediaAssetResolver>(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    StoryServices, StoryServicesContent,
    ::testing::Values(
        BadContentCase{"NoStoryGraph", {}, false, {"no story graph another/story"}},
        BadContentCase{"BrokenStoryGraph",
                       {{"story.json", R"({"nodes": [{"kind": "Nonsense"}]})"}},
                       false,
                       {"cannot be used; the story cannot start"}},
        BadContentCase{"StillNotInTheCatalog",
                       {{"story.json", SmallStory}},
                       true,
                       {"texture/gone is named by the story but not in the catalog"}},
        BadContentCase{"SoundThatDoesNotDecode",
                       {{"story.json", SmallStory}, {"audio/broken.wav", "RIFF....WAVEnot really"}},
                       true,
                       {"audio/broken could not be loaded"}},
        BadContentCase{"TimelineThatDoesNotParse",
                       {{"story.json", SmallStory}, {"timeline/a.timeline.json", R"({"duration": -1})"}},
                       true,
                       {"timeline/a could not be loaded"}},
        BadContentCase{"GoodMediaBesideBroken",
                       {{"story.json", SmallStory},
                        {"audio/good.wav", Wav(4000)},
                        {"audio/broken.wav", "RIFF....WAVEnot really"},
                        {"timeline/good.timeline.json", R"({"duration": 2, "markers": []})"}},
                       true,
                       {"audio/broken could not be loaded"},
                       true}),
    [](const auto& param) { return std::string(param.param.Name); });

} // namespace
