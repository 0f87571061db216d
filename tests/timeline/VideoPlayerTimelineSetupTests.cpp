/*
 * Checks how a setup component ties a video player and a clip to the video track of a director's
 * timeline. Each test builds its own rig, runs InitVideoPlayer either as a direct call or as a
 * named operation on fields set through the registry, and then reads the bound player or clip. The
 * first test also plays the timeline, because binding alone hands no clip to the player.
 */
#include "TimelineTestRig.h"

#include "engine/media/VideoClip.h"
#include "timeline/VideoPlayerTimelineSetup.h"

#include <gtest/gtest.h>

using namespace TimelineTests;
using Engine::Core::LogLevel;
using Engine::Core::ScopedLogCapture;

namespace
{

struct SetupRig : SceneRig
{
    SetupRig()
    {
        auto asset = MakeTimeline(4.0);
        // The track knows its clip only by the name video/a and starts it at 1.0, which is why the
        // first test looks at 0.9 and again at 1.1.
        asset->Video = Engine::Timeline::VideoTrack{{"video/a"}, {}, 1.0};
        Director("Scene")->SetAsset(asset);
        Setup = &Main.CreateObject("Setup").AddComponent<Timeline::VideoPlayerTimelineSetup>();
    }
    std::shared_ptr<Engine::Media::VideoClip> Clip = Engine::Media::VideoClip::FromFile("a.mp4");
    Timeline::VideoPlayerTimelineSetup* Setup = nullptr;
};

TEST(VideoPlayerTimelineSetup, TheBoundPlayerTakesTheClipWhenTheTrackStarts)
{
    SetupRig rig;
    rig.Setup->InitVideoPlayer(rig.Director("Scene"), rig.EngineVideo, rig.Clip, "video", "video/a");
    EXPECT_EQ(rig.Setup->BoundPlayer(), rig.EngineVideo);
    rig.Director("Scene")->Play();
    rig.StepTo(0.9);
    EXPECT_EQ(rig.EngineVideo->Clip(), nullptr);
    rig.StepTo(1.1);
    EXPECT_EQ(rig.EngineVideo->Clip(), rig.Clip);
}

TEST(VideoPlayerTimelineSetup, BadTracksAndNamesBindNothing)
{
    struct Case
    {
        const char* Name;
        bool WithAsset;
        bool WithTrack;
        std::string Track;
        std::string Script;
        std::vector<std::string> Errors;
    };
    // Names must match exactly, and not each failure is logged: a missing timeline or an unmatched
    // clip name binds nothing and leaves the error list empty.
    const std::vector<Case> cases{
        {"no timeline", false, false, "video", "video/a", {}},
        {"unknown track", true, true, "Video Track", "video/a", {"Video Track was now found!"}},
        {"a timeline without a video track", true, false, "video", "video/a", {"video was now found!"}},
        {"no clip of that name", true, true, "video", "video/b", {}},
    };
    for (const auto& c : cases)
    {
        SetupRig rig;
        if (!c.WithAsset)
            rig.Director("Scene")->SetAsset(nullptr);
        else if (!c.WithTrack)
            rig.Director("Scene")->SetAsset(MakeTimeline(4.0));
        // Opened after the rig is built, so the exact comparison below covers just the call.
        ScopedLogCapture log;
        rig.Setup->InitVideoPlayer(rig.Director("Scene"), rig.EngineVideo, rig.Clip, c.Track, c.Script);
        EXPECT_EQ(log.Lines(LogLevel::Error), c.Errors) << c.Name;
        EXPECT_EQ(rig.Setup->BoundPlayer(), nullptr) << c.Name;
    }
}

TEST(VideoPlayerTimelineSetup, TheAuthoredFormFindsTheTracksClipThroughTheResolver)
{
    SetupRig rig;
    // The fields carry a name, not a clip; this entry lets the name lead to rig.Clip.
    rig.Resolver.Videos["video/a"] = rig.Clip;
    const auto* type = Engine::Core::ComponentRegistry::Instance().Find("VideoPlayerTimelineSetup");
    ASSERT_NE(type, nullptr);
    type->FindField("_director")->Set(*rig.Setup, Engine::Core::Value(rig.Director("Scene")->SelfHandle()));
    type->FindField("_videoPlayer")->Set(*rig.Setup, Engine::Core::Value(rig.EngineVideo->SelfHandle()));
    type->FindField("_videoScriptPlayableName")->Set(*rig.Setup, Engine::Core::Value("video/a"));
    rig.Setup->CallOperation("InitVideoPlayer");
    EXPECT_EQ(rig.Setup->BoundClip(), rig.Clip);

    // Destroyed, it leaves the director alone.
    Engine::Core::Scene::Destroy(*rig.Setup);
    rig.world.Step();
    EXPECT_EQ(rig.Director("Scene")->VideoClipStarted.Count(), 0u);
}

} // namespace
