// The demo story's scene timelines: one per video scene of content/demo/story.json, each
// playing through a scene's controller without a single error.
#include "TimelineTestRig.h"

#include "engine/timeline/TimelineAsset.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace TimelineTests;
using Engine::Core::LogLevel;
using Engine::Core::ScopedLogCapture;

namespace
{

std::filesystem::path DemoFolder()
{
    const char* source = std::getenv("SP_SOURCE_DIR");
    return std::filesystem::path(source ? source : SP_TEST_SOURCE_DIR) / "content" / "demo";
}

struct DemoScene
{
    std::string Node;
    std::filesystem::path Timeline;
};

std::vector<DemoScene> DemoScenes()
{
    std::ifstream in(DemoFolder() / "story.json");
    const auto story = nlohmann::json::parse(in);
    std::vector<DemoScene> scenes;
    for (const auto& node : story.at("nodes"))
        if (node.value("kind", "") == "TimelineNode")
        {
            const std::string reference = node.at("timelineAssetReference");
            // The catalog's reference of a file is its path without extensions.
            scenes.push_back({node.at("name"), DemoFolder() / (reference + ".timeline.json")});
        }
    return scenes;
}

TEST(DemoTimelines, EveryVideoSceneHasAFourSecondTimelineThatPlaysCleanly)
{
    const auto scenes = DemoScenes();
    ASSERT_EQ(scenes.size(), 13u);
    for (const auto& scene : scenes)
    {
        ASSERT_TRUE(std::filesystem::exists(scene.Timeline)) << scene.Timeline;
        auto asset = std::make_shared<Engine::Timeline::TimelineAsset>(
            Engine::Timeline::LoadTimelineFile(scene.Timeline.string()));
        EXPECT_DOUBLE_EQ(asset->Duration, 4.0) << scene.Node;
        EXPECT_GE(asset->Markers.size(), 3u) << scene.Node;

        SceneRig rig({{scene.Node, 4.0}});
        rig.VoiceOver->SetVoiceOvers({Engine::Media::AudioClip::Sine("vo_ch1_intro", 440.0f, 1.0f),
                                      Engine::Media::AudioClip::Sine("vo_ch3_finale_cheers", 440.0f, 1.0f)});
        auto& controller = rig.Prepared(scene.Node);
        std::vector<Views::InfoPanelContent> entries;
        for (const auto& marker : asset->Markers)
        {
            EXPECT_EQ(marker.Target.ComponentType, "TimelinePlayerController") << scene.Node;
            if (marker.Operation == "SignalShowInfo")
                entries.push_back({"info of " + scene.Node, 3.0f, {}});
        }
        controller.SetInfoPanelTexts(entries);
        controller.SetEmojisSprites({{"sprites/emoji_happy"}, {"sprites/emoji_heart"}});
        controller.SetEmojiPlaybackContainers({{{"sprites/emoji_happy"}, 0.5f, 0.33f, 1.0f}});
        rig.Director(scene.Node)->SetAsset(asset);

        ScopedLogCapture log;
        rig.Manager->PlayDirector(rig.Manager->GetPlayableDirector(scene.Node));
        rig.StepTo(4.5);
        EXPECT_FALSE(rig.Director(scene.Node)->IsPlaying()) << scene.Node;
        EXPECT_EQ(log.Lines(LogLevel::Error), std::vector<std::string>{}) << scene.Node;
    }
}

} // namespace
