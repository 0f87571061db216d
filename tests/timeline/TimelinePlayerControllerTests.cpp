/*
 * Pins down what a TimelinePlayerController does when its cue operations run, with a fresh
 * SceneRig for each scenario. A test wires the controller through Prepared, or by hand where
 * overlays should be absent, then calls operations directly or by name through CallOperation.
 * Results are read from the recorded overlay calls, or from the real material, audio sources and
 * director. Timed effects need the world to be stepped, and are measured from the clock at the
 * call. A ScopedLogCapture has to exist before the call whose log lines are checked.
 */
#include "TimelineTestRig.h"

#include <gtest/gtest.h>

using namespace TimelineTests;
using Engine::Core::LogLevel;
using Engine::Core::ScopedLogCapture;
using Engine::Core::Value;

namespace
{

// When a timing operation's effect first shows, counted from the call.
TEST(TimelinePlayerController, TimingOperationsStartAfterTheirOffsetDelays)
{
    struct Case
    {
        const char* Name;
        // The rows pass generic lambdas; storing them in this type fixes their auto parameter to
        // the controller.
        std::function<void(Timeline::TimelinePlayerController&)> Call;
        std::function<bool(SceneRig&)> Changed;
        // Seconds from the call. A delay of N starts after N - 1, never below 0: 10 gives 9, 0.5
        // gives 0, -1 gives 0. FadeCustomValue is the exception and waits its full 4.
        double ExpectedStart;
    };
    auto fadeMoved = [](SceneRig& r) { return r.FadeValue() > 0.0f; };
    auto blendMoved = [](SceneRig& r) { return r.BlendValue() > 0.0f; };
    // The rig sets the volume to 1, so the first drop towards 0.5 counts as the start.
    auto volumeMoved = [](SceneRig& r) { return r.VideoSound->Volume() < 1.0f; };
    const std::vector<Case> cases{
        {"FadeToBlack(2, 10)", [](auto& c) { c.FadeToBlack(2, 10); }, fadeMoved, 9.0},
        {"FadeToBlack(2, 0)", [](auto& c) { c.FadeToBlack(2, 0); }, fadeMoved, 0.0},
        {"FadeToBlack(2, 0.5)", [](auto& c) { c.FadeToBlack(2, 0.5f); }, fadeMoved, 0.0},
        {"FadeDownVideoPlayerSound(0.5, 4)", [](auto& c) { c.FadeDownVideoPlayerSound(0.5f, 4); },
         volumeMoved, 3.0},
        {"FadeDownVideoPlayerSound(0.5, -1)", [](auto& c) { c.FadeDownVideoPlayerSound(0.5f, -1); },
         volumeMoved, 0.0},
        {"FadeCustomValue(-1, 4) has no offset", [](auto& c) { c.FadeCustomValue(-1, 4); }, fadeMoved, 4.0},
        {"EnableBlurEffect(0.4)", [](auto& c) { c.EnableBlurEffect(0.4f); }, blendMoved, 0.0},
        {"EnableBlurEffect(5)", [](auto& c) { c.EnableBlurEffect(5); }, blendMoved, 4.0},
    };
    for (const auto& c : cases)
    {
        SceneRig rig;
        auto& controller = rig.Prepared("Scene");
        // Moves off time zero, so that a delay counted from the scene's start instead of the call
        // would give a wrong result.
        rig.StepTo(1.0);
        const double called = rig.Now();
        c.Call(controller);
        // The limit lies beyond the longest expected start of 9 seconds, so a row whose effect
        // never shows ends with no value instead of looping forever.
        auto start = rig.FirstTime([&] { return c.Changed(rig); }, called + 12.0);
        // Has to be an ASSERT, because the optional is dereferenced below.
        ASSERT_TRUE(start) << c.Name;
        // The first frame that shows the change is the first one after the start.
        EXPECT_GT(*start - called, c.ExpectedStart - 1e-6) << c.Name;
        // Allows one frame of lag but not two: with steps of 0.03125 the margin is 0.046875, so a
        // start expected at 9 may show up to 9.046875 after the call.
        EXPECT_LE(*start - called, c.ExpectedStart + 1.5 * SceneRig::Step) << c.Name;
    }
}

TEST(TimelinePlayerController, FadesReachTheirValues)
{
    SceneRig rig;
    auto& controller = rig.Prepared("Scene");
    // A value of -1 is expected to settle at 0.77, not at -1 or 0.
    controller.FadeToCustomValue(-1);
    rig.StepTo(2.0);
    EXPECT_FLOAT_EQ(rig.FadeValue(), 0.77f);
    controller.FadeToBlack(2, 0);
    // Reads the value 2.5 seconds after the call, when the fade must have arrived at exactly 1.
    rig.StepTo(4.5);
    EXPECT_FLOAT_EQ(rig.FadeValue(), 1.0f);
    // Starts from a fully faded picture, so a fade of 0 afterwards can only come from this reset.
    controller.InitPlayer();
    rig.StepTo(6.0);
    EXPECT_FLOAT_EQ(rig.FadeValue(), 0.0f);
    EXPECT_FLOAT_EQ(rig.VideoSound->Volume(), 1.0f);
}

TEST(TimelinePlayerController, SavingsCuesCountToTheNewFigureWithoutChangingTheStart)
{
    SceneRig rig;
    auto& controller = rig.Prepared("Scene");
    controller.SetSavingsValue(1000);
    controller.SetSavingsDelta(-200);
    controller.SetMortgageValue(150000);
    controller.SignalChangeSavings();
    // The repeat must send 800 (1000 - 200) again, not 600, because the stored start stays at
    // 1000.
    controller.SignalChangeSavings();
    // Adds to the same untouched start: 1000 + 150000 = 151000, not 800 + 150000.
    controller.SignalMortgageAdd();
    controller.ShowSavingsPanel(true);
    controller.ShowSavingsPanel(false);
    // Compares the whole list, so an extra call, such as one from SetSavingsDelta or
    // SetMortgageValue, fails as surely as a missing one.
    EXPECT_EQ(rig.Calls.Names(), (std::vector<std::string>{
                                     "funds.SetSavingsValue(1000)",
                                     "funds.ChangeSavingsValue(800,-200,0)",
                                     "funds.ChangeSavingsValue(800,-200,0)",
                                     "funds.ChangeSavingsValue(151000,150000,0)",
                                     "funds.ShowSavings",
                                     "funds.HideSavings",
                                 }));
}

TEST(TimelinePlayerController, InitShowsOrHidesTheHudAndHandsOverTheEmojiDelay)
{
    for (bool showHud : {true, false})
    {
        SceneRig rig;
        auto& controller = rig.Prepared("Scene");
        controller.SetShowHUD(showHud);
        controller.SetEmojiSequenceDelay(1.5f);
        controller.Init();
        // Both setters before Init must stay silent; the emoji delay reaches the overlay only as
        // part of Init, between the life points and the HUD call.
        EXPECT_EQ(rig.Calls.Names(), (std::vector<std::string>{
                                         "lives.UpdateLifePoints(false,0)",
                                         "emojis.SetEmojiSequenceDelay(1.5)",
                                         showHud ? "hud.ShowHUD(0)" : "hud.FadeAllElements(0,false)",
                                     }));
        // The cue shows the HUD even after SetShowHUD(false), since that flag only decides what
        // Init does.
        controller.SignalShowHUD();
        EXPECT_EQ(rig.Calls.Calls.back().What, "hud.ShowHUD(0)");
    }
}

TEST(TimelinePlayerController, InfoCuesWalkTheEntriesAcrossVisits)
{
    SceneRig rig;
    auto& controller = rig.Prepared("Scene");
    controller.SetInfoPanelTexts(
        {{"zero", 3.0f, {"sprites/a"}}, {"one", 2.0f, {}}, {"two", 4.0f, {}}, {"three", 1.0f, {}}});
    // Picks out the SetText calls in order. rfind with position 0 can match only at the start,
    // which makes it a prefix test.
    auto texts = [&]
    {
        std::vector<std::string> shown;
        for (auto& c : rig.Calls.Calls)
            if (c.What.rfind("info.SetText", 0) == 0)
                shown.push_back(c.What);
        return shown;
    };
    for (int cue = 0; cue < 3; ++cue)
        controller.CallOperation("SignalShowInfo");
    EXPECT_EQ(texts(),
              (std::vector<std::string>{"info.SetText(zero)", "info.SetText(one)", "info.SetText(two)"}));
    // Only entry zero carries this sprite, while each of the three cues shows the panel.
    // HidePanel(4) takes its time from entry two and so appears once.
    EXPECT_EQ(rig.Calls.Count("info.SetEmoji(sprites/a)"), 1);
    EXPECT_EQ(rig.Calls.Count("info.ShowPanel(true)"), 3);
    EXPECT_EQ(rig.Calls.Count("info.HidePanel(4)"), 1);

    // The scene's second visit: set up again, the index goes on.
    controller.Init();
    controller.CallOperation("SignalShowInfo");
    EXPECT_EQ(texts().back(), "info.SetText(three)");

    // Past the end: an index error, and nothing is shown.
    const auto before = rig.Calls.Calls.size();
    EXPECT_THROW(controller.CallOperation("SignalShowInfo"), Engine::Core::ArgumentOutOfRangeException);
    // An unchanged count shows that the index is checked before the first overlay call, so no
    // half-filled panel appears.
    EXPECT_EQ(rig.Calls.Calls.size(), before);
    // Four cues succeeded, and the failed fifth leaves the index at 4, the number of entries.
    EXPECT_EQ(controller.InfoPanelIterator(), 4);
}

TEST(TimelinePlayerController, CueOperationsReachTheirOverlays)
{
    struct Case
    {
        const char* Operation;
        // Left as {} for operations that take no argument.
        Value Argument;
        std::string Expected;
    };
    const std::vector<Case> cases{
        {"SignalShowFloorPlans", {}, "plans.ShowFloorPlans(2)"},
        {"SignalHighlightFirstFloorplan", {}, "plans.HighlightFloorPlan(0.5)"},
        {"SignalHideFloorPlans", {}, "plans.HideFloorPlans(0.5)"},
        {"ShowEmoji", Value(Engine::Core::AssetRef{"sprites/happy"}), "emojis.ShowEmoji(sprites/happy)"},
        {"SignalShowEmojisSequence", {}, "emojis.ShowEmojiSequence(2)"},
        {"SignalStartEmojiContainers", {}, "emojis.StartEmojisPlayback(sprites/a@1;sprites/b@3.5)"},
        {"ShowLifeCounterHud", {}, "lives.ShowHUD(1,1)"},
        {"SetSavingsValue", Value(5), "funds.SetSavingsValue(5)"},
        {"ShowSavingsPanel", Value(true), "funds.ShowSavings"},
    };
    for (const auto& c : cases)
    {
        SceneRig rig;
        auto& controller = rig.Prepared("Scene");
        controller.SetEmojisSprites({{"sprites/a"}, {"sprites/b"}});
        controller.SetEmojiPlaybackContainers(
            {{{"sprites/a"}, 1.0f, 0.33f, 1.0f}, {{"sprites/b"}, 3.5f, 0.33f, 1.0f}});
        controller.CallOperation(c.Operation, c.Argument);
        // Stops before Calls[0] is read if nothing was recorded, and also rejects a cue that makes
        // more than one call.
        ASSERT_EQ(rig.Calls.Calls.size(), 1u) << c.Operation;
        EXPECT_EQ(rig.Calls.Calls[0].What, c.Expected) << c.Operation;
    }
}

TEST(TimelinePlayerController, VoiceOverCuesTakeAClipNameOrAClipReference)
{
    SceneRig rig;
    auto& controller = rig.Prepared("Scene");
    auto narration = Engine::Media::AudioClip::Sine("narration", 440.0f, 2.0f);
    rig.Resolver.Clips["audio/narration"] = narration;

    // A plain string is matched against the clips held by the voice-over handler, where the rig
    // put "vo_named"; an AssetRef goes through the resolver instead.
    controller.CallOperation("SignalStartVoiceOver", Value("vo_named"));
    ASSERT_NE(rig.VoiceSound->Clip(), nullptr);
    EXPECT_EQ(rig.VoiceSound->Clip()->Name(), "vo_named");
    controller.CallOperation("SignalStartVoiceOver", Value(Engine::Core::AssetRef{"audio/narration"}));
    // Compares pointers, so it must be the very clip the resolver holds and not one with the same
    // name.
    EXPECT_EQ(rig.VoiceSound->Clip(), narration);
    controller.CallOperation("SignalStartVoiceOverClip", Value(Engine::Core::AssetRef{"audio/narration"}));
    EXPECT_EQ(rig.VoiceSound->Clip(), narration);
    rig.world.Step();
    EXPECT_TRUE(rig.VoiceSound->IsPlaying());

    ScopedLogCapture log;
    // The resolver has no such entry and returns null. One error is expected, and the clip set
    // earlier stays in place.
    controller.CallOperation("SignalStartVoiceOverClip", Value(Engine::Core::AssetRef{"audio/missing"}));
    EXPECT_EQ(log.Lines(LogLevel::Error).size(), 1u);
    EXPECT_EQ(rig.VoiceSound->Clip(), narration);
}

TEST(TimelinePlayerController, PlayVoiceOverWaitsItsDelayAndIgnoresNoClip)
{
    SceneRig rig;
    auto& controller = rig.Prepared("Scene");
    // A null clip with no delay must leave the source silent after a frame.
    controller.PlayVoiceOver(nullptr, 0.0f);
    rig.world.Step();
    EXPECT_FALSE(rig.VoiceSound->IsPlaying());
    controller.PlayVoiceOver(Engine::Media::AudioClip::Sine("end", 440.0f, 3.0f), 1.5f);
    const double called = rig.Now();
    auto start = rig.FirstTime([&] { return rig.VoiceSound->IsPlaying(); }, called + 3.0);
    ASSERT_TRUE(start);
    // The same margin of one and a half frames as for the timing operations, here on both sides of
    // the delay.
    EXPECT_NEAR(*start - called, 1.5, 1.5 * SceneRig::Step);
}

TEST(TimelinePlayerController, BlurTextureGoesToTheVideoMaterial)
{
    SceneRig rig;
    auto& controller = rig.Prepared("Scene");
    auto still = std::make_shared<Engine::Core::Texture>(2, 2, Engine::Core::PixelFormat::Rgba8);
    rig.Resolver.Textures["texture/end"] = still;
    controller.CallOperation("SetVideMaterialBlurTexture", Value(Engine::Core::AssetRef{"texture/end"}));
    EXPECT_EQ(rig.VideoMaterial->GetTexture("_BlurTex"), still);
    // An AssetRef with no reference is expected to clear the texture set just before, unlike the
    // missing voice-over clip, which leaves the old one.
    controller.SetVideMaterialBlurTexture(Engine::Core::AssetRef{});
    EXPECT_EQ(rig.VideoMaterial->GetTexture("_BlurTex"), nullptr);
}

TEST(TimelinePlayerController, MissingOverlaysAreOneWarningAtSceneStartAndNothingBreaks)
{
    SceneRig rig;
    // Has no overlay set at all, which is why Prepared, with its complete references, is not used
    // here.
    auto& references = rig.Main.CreateObject("Bare").AddComponent<Timeline::TimelineNodeReferencesHandler>();
    auto& controller = *rig.Controller("Scene");
    controller.SetVideoPlayer(rig.EngineVideo);
    ScopedLogCapture log;
    // This call makes the controller check its overlays, so the log capture must already be
    // running.
    controller.SetTimelineNodeReferences(&references);
    EXPECT_EQ(log.Lines(),
              (std::vector<std::string>{
                  "Warning: TimelinePlayerController on Timelines/Scene: the scene has no video fade "
                  "handler, funds display, lives display, emoji overlay, voice-over handler, info panel, "
                  "floor plans, HUD view; the cues that need them do nothing"}));

    // Cues and set-up calls that need them, every frame of a scene: not a line more.
    log.Sink().Clear();
    const std::vector<std::string> cues{"SignalShowHUD",        "SignalChangeSavings",
                                        "SignalShowFloorPlans", "SignalShowEmojisSequence",
                                        "SignalFadeToBlack",    "ShowLifeCounterHud"};
    for (int frame = 0; frame < 3; ++frame)
    {
        for (const auto& cue : cues)
            controller.CallOperation(cue);
        controller.ShowEmoji({"sprites/x"});
        controller.Init();
    }
    EXPECT_EQ(log.Lines(), std::vector<std::string>{});

    // References gone with their object: one line at the first call that misses them.
    Engine::Core::Scene::Destroy(references.Object());
    // Lets a frame pass after Destroy, then clears the log so that only the two calls below are
    // counted.
    rig.world.Step();
    log.Sink().Clear();
    controller.SignalShowHUD();
    controller.SignalShowHUD();
    EXPECT_EQ(log.Lines(LogLevel::Error),
              (std::vector<std::string>{"TimelinePlayerController on Timelines/Scene: SignalShowHUD skipped: "
                                        "the scene references are not set"}));
}

TEST(TimelinePlayerController, AnOverlayThatGoesAwayDuringTheSceneIsReportedOnce)
{
    SceneRig rig;
    auto& controller = rig.Prepared("Scene");
    ScopedLogCapture log;
    // Taken away after Prepared, so the check at scene start found a HUD view and the loss can
    // only be noticed by the cue.
    rig.References->SetHudView(nullptr);
    controller.SignalShowHUD();
    controller.SignalShowHUD();
    EXPECT_EQ(
        log.Count(
            "TimelinePlayerController on Timelines/Scene: SignalShowHUD skipped: the scene has no HUD view",
            LogLevel::Error),
        1u);
}

TEST(TimelinePlayerController, StartPlaybackStartsDirectorAndVideoAfterTheDelay)
{
    SceneRig rig;
    auto& controller = rig.Prepared("Scene");
    controller.CallOperation("StartPlayback", Value(0.5f));
    // The clock stops at 0.40625 here and at 0.625 below, the first frames at or after each
    // target, on either side of the 0.5 second delay.
    rig.StepTo(0.4);
    EXPECT_FALSE(rig.Director("Scene")->IsPlaying());
    rig.StepTo(0.6);
    EXPECT_TRUE(rig.Director("Scene")->IsPlaying());
    controller.ReleasePlayer();
    EXPECT_EQ(controller.VideoPlayer(), nullptr);
}

TEST(TimelinePlayerController, EditorCommands)
{
    SceneRig rig;
    ScopedLogCapture log;
    // Its object has no director, so the lookup must log an error that starts with the object's
    // name.
    auto& lonely = rig.Main.CreateObject("Lonely").AddComponent<Timeline::TimelinePlayerController>();
    lonely.CallOperation("GetDirector");
    EXPECT_TRUE(log.Contains("Lonely no director found!", LogLevel::Error));
    // The rig already called GetDirector on this controller while building the scene.
    EXPECT_EQ(rig.Controller("Scene")->PlayableDirector(), rig.Director("Scene"));

    lonely.SetEmojiPlaybackContainers({{{"a"}, 2.0f, 0.33f, 1.0f}, {{"b"}, 0.5f, 0.33f, 1.0f}});
    // Takes one second off each start time without stopping at zero: 2 becomes 1 and 0.5 becomes
    // -0.5.
    lonely.CallOperation("DecreaseEmojiTimesByOne");
    auto containers = lonely.EmojiPlaybackContainers();
    EXPECT_FLOAT_EQ(containers[0].StartTime, 1.0f);
    EXPECT_FLOAT_EQ(containers[1].StartTime, -0.5f);
}

} // namespace
