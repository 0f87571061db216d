// The demo story's scene timelines: one per video scene of content/demo/story.json, each
// playing through a scene's controller without a single error.
#include "TimelineTestRig.h"

#include "engine/timeline/TimelineAsset.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

using namespace TimelineTests;
using Engine::Core::LogLevel;
using Engine::Core::ScopedLogCapture;

namespace
{

// The environment variable SP_SOURCE_DIR, read at run time, wins over the directory compiled in as
// SP_TEST_SOURCE_DIR. A variable that is set but empty still counts as set and gives a path
// relative to the working directory.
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

// Keeps the order of story.json and skips nodes of another kind or of none. An unreadable
// story.json makes parse() throw, and so does at() on a scene without a name or a reference, so a
// broken story fails the test instead of shortening the list.
std::vector<DemoScene> DemoScenes()
{
    std::ifstream in(DemoFolder() / "story.json");
    const auto story = nlohmann::json::parse(in);
    std::vector<DemoScene> scenes;
    for (const auto& node : story.at("nodes"))
        if (node.value("kind", "") == "TimelineNode")
        {
            // A reference "a/b" becomes a/b.timeline.json under the demo folder. The suffix is
            // added to the string before the join, since operator/ would make it a path element of
            // its own.
            const std::string reference = node.at("timelineAssetReference");
            // The catalog's reference of a file is its path without extensions.
            scenes.push_back({node.at("name"), DemoFolder() / (reference + ".timeline.json")});
        }
    return scenes;
}

TEST(DemoTimelines, EveryVideoSceneHasAFourSecondTimelineThatPlaysCleanly)
{
    const auto scenes = DemoScenes();
    // The count has to change together with the story. Asserting it first also keeps the loop
    // below from passing on an empty list.
    ASSERT_EQ(scenes.size(), 13u);
    for (const auto& scene : scenes)
    {
        ASSERT_TRUE(std::filesystem::exists(scene.Timeline)) << scene.Timeline;
        auto asset = std::make_shared<Engine::Timeline::TimelineAsset>(
            Engine::Timeline::LoadTimelineFile(scene.Timeline.string()));
        EXPECT_DOUBLE_EQ(asset->Duration, 4.0) << scene.Node;
        EXPECT_GE(asset->Markers.size(), 3u) << scene.Node;

        // The rig's scene takes the node's name, so the lookups by name below reach it. Its own
        // timeline is replaced by the loaded asset before anything plays.
        SceneRig rig({{scene.Node, 4.0}});
        rig.VoiceOver->SetVoiceOvers({Engine::Media::AudioClip::Sine("vo_ch1_intro", 440.0f, 1.0f),
                                      Engine::Media::AudioClip::Sine("vo_ch3_finale_cheers", 440.0f, 1.0f)});
        auto& controller = rig.Prepared(scene.Node);
        // Gets one text per SignalShowInfo cue, so a timeline with two such cues has two entries.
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

        // Capturing starts after the set-up, so the error check covers the playthrough alone.
        ScopedLogCapture log;
        rig.Manager->PlayDirector(rig.Manager->GetPlayableDirector(scene.Node));
        // Half a second past the 4.0 second duration, so the director must have stopped by itself.
        rig.StepTo(4.5);
        EXPECT_FALSE(rig.Director(scene.Node)->IsPlaying()) << scene.Node;
        EXPECT_EQ(log.Lines(LogLevel::Error), std::vector<std::string>{}) << scene.Node;
    }
}

} // namespace

namespace
{

// What a node of the demo graph is, in the words of the feature it shows.
std::set<std::string> FeaturesOf(const nlohmann::json& node)
{
    // A node without a kind adds no feature for it; one without a nodeType counts as MoveNext and
    // so takes the plain form, such as "scene" or "photos".
    const std::string kind = node.value("kind", "");
    const std::string role = node.value("nodeType", "MoveNext");
    std::set<std::string> features;
    if (kind == "TimelineNode")
        features.insert(role == "End" ? "losing scene" : role == "Finish" ? "final scene" : "scene");
    else if (kind == "DecisionNode")
        features.insert(std::to_string(node.value("questions", nlohmann::json::array()).size()) + " answers");
    else if (kind == "CutNode")
        features.insert(node.value("checkDownloadStatus", false) ? "cut with download gate" : "cut");
    else if (kind == "StaticPhotoNode")
        features.insert(role == "End" ? "losing photos" : "photos");
    else if (kind == "MemoryReleaseNode")
        features.insert("memory release");
    // Independent of the kind: a Finish scene that is also a checkpoint gives both "final scene"
    // and "checkpoint".
    if (node.value("isCheckpoint", false))
        features.insert("checkpoint");
    return features;
}

} // namespace

// The demo is the story that shows every feature: each node kind in each of its forms, and
// every overlay of the scenes' set called by some scene's cue. Taking one out of the demo
// leaves a feature no path plays.
TEST(DemoStory, ShowsEveryNodeKindAndEveryOverlay)
{
    std::ifstream in(DemoFolder() / "story.json");
    const auto story = nlohmann::json::parse(in);
    std::set<std::string> features;
    // merge() builds the union: a feature already in the set stays behind in the temporary, so
    // repeats do no harm.
    for (const auto& node : story.at("nodes"))
        features.merge(FeaturesOf(node));
    for (const char* feature :
         {"scene", "losing scene", "final scene", "2 answers", "3 answers", "cut", "cut with download gate",
          "photos", "losing photos", "memory release", "checkpoint"})
        EXPECT_TRUE(features.count(feature)) << "the demo has no " << feature;

    // Each overlay and the cue operations that drive it.
    const std::map<std::string, std::set<std::string>> overlays = {
        {"video fade", {"SignalFadeToBlack", "FadeToCustomValue", "FadeToCustomInternal"}},
        {"funds", {"SignalChangeSavings", "SignalMortgageAdd"}},
        {"life counter", {"ShowLifeCounterHud"}},
        {"emojis", {"ShowEmoji", "SignalShowEmojisSequence", "SignalStartEmojiContainers"}},
        {"voice-over", {"SignalStartVoiceOver"}},
        {"info panel", {"SignalShowInfo"}},
        {"floor plans", {"SignalShowFloorPlans", "SignalHighlightFirstFloorplan", "SignalHideFloorPlans"}},
        {"HUD", {"SignalShowHUD"}},
    };
    std::set<std::string> cued;
    for (const DemoScene& scene : DemoScenes())
    {
        // value() returns the marker array by value, and the loop keeps that copy alive after the
        // parsed document is gone. A timeline without markers adds nothing.
        std::ifstream file(scene.Timeline);
        for (const auto& marker : nlohmann::json::parse(file).value("markers", nlohmann::json::array()))
            cued.insert(marker.value("operation", ""));
    }
    // One cued operation is enough for an overlay: SignalMortgageAdd alone covers the funds.
    for (const auto& [overlay, operations] : overlays)
        EXPECT_TRUE(std::any_of(operations.begin(), operations.end(),
                                [&](const std::string& operation) { return cued.count(operation) > 0; }))
            << "no scene's cue drives the " << overlay;
}
