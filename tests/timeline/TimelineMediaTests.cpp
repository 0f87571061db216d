/*
 * Checks the media side of a scene: video preparation and playback, fades and blur on the video
 * material, transition audio and delayed voice-overs. Small fixtures build a world with the
 * components wired together, and the tests call a component, step the world and read the result
 * from the material, the audio source or the log. Video preparation is awaited against a real-time
 * deadline, while fades and delays are stepped by set amounts of seconds. Where a loopback audio
 * device opens, the rendered mix is checked as well.
 */
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/media/AudioBackend.h"
#include "engine/media/AudioClip.h"
#include "engine/media/AudioSource.h"
#include "engine/media/TestMedia.h"
#include "engine/media/VideoClip.h"
#include "engine/media/VideoPlayer.h"
#include "engine/tween/Ease.h"
#include "engine/tween/TweenManager.h"
#include "timeline/AudioPlayer.h"
#include "timeline/TimelineMediaComponents.h"
#include "timeline/TimelineVideoPlayer.h"
#include "timeline/VideoFadeHandler.h"
#include "timeline/VoiceOverHandler.h"

#include "services/MediaAssetResolver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace Engine::Core;
using namespace Engine::Media;
using namespace Timeline;

namespace
{

// Tests the condition before stepping, so one that already holds costs no frame. The limit is
// wall-clock time, not world time, so a clip that never gets ready ends in false instead of a
// hang. The yield gives other threads a chance to run between frames.
bool StepUntil(World& world, const std::function<bool()>& done, double seconds = 20.0)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        world.Step();
        std::this_thread::yield();
    }
    return true;
}

struct VideoScene
{
    // The audio and material targets are set on the engine player before the timeline player
    // receives it. The counter is subscribed last but before any Prepare, so it misses no
    // notification.
    VideoScene()
    {
        GameObject& object = World.CreateScene("Main").CreateObject("Video");
        Sound = &object.AddComponent<AudioSource>();
        Engine = &object.AddComponent<VideoPlayer>();
        Engine->SetTargetAudioSource(0, Sound);
        Engine->SetTargetMaterial(Material);
        Player = &object.AddComponent<TimelineVideoPlayer>();
        Player->SetEngineVideoPlayer(Engine);
        Player->OnPrepared().Subscribe([this] { ++Prepared; });
    }
    Engine::Core::World World;
    std::shared_ptr<Engine::Core::Material> Material = std::make_shared<Engine::Core::Material>("Video");
    // The world owns the components; these raw pointers are valid as long as it keeps them.
    AudioSource* Sound = nullptr;
    VideoPlayer* Engine = nullptr;
    TimelineVideoPlayer* Player = nullptr;
    int Prepared = 0;
};

TEST(TimelineVideoPlayer, PrepareTwiceLogsTwiceAndNotifiesOncePerPreparation)
{
    ScopedLogCapture log;
    VideoScene scene;
    scene.Player->SetVideoClip(VideoClip::FromFile(TestMedia::CounterClip()));
    scene.Player->Prepare();
    // The second request comes while the first is still pending: it logs again but must not lead
    // to a second notification.
    scene.Player->Prepare();
    EXPECT_EQ(log.Count("Preparing video", LogLevel::Info), 2u);
    ASSERT_TRUE(StepUntil(scene.World, [&] { return scene.Prepared > 0; }));
    // Extra frames give a surplus notification time to arrive before the count is checked.
    scene.World.StepFrames(5);
    EXPECT_EQ(scene.Prepared, 1);
    // Preparing alone does not start playback.
    EXPECT_FALSE(scene.Player->IsPlaying());
    scene.Player->Play();
    EXPECT_TRUE(log.Contains("play video", LogLevel::Info));
    EXPECT_TRUE(scene.Player->IsPlaying());
    scene.Player->Pause();
    EXPECT_FALSE(scene.Player->IsPlaying());
    scene.Player->Resume();
    EXPECT_TRUE(scene.Player->IsPlaying());
    EXPECT_EQ(scene.Player->OnPlay().Count(), 0u) << "nothing subscribes to OnPlay in the playthrough";
}

TEST(TimelineVideoPlayer, NewEngineVideoPlayerKeepsTargetsAndSubscribers)
{
    ScopedLogCapture log;
    VideoScene scene;
    VideoPlayer* old = scene.Player->EngineVideoPlayer();
    // A non-default setting on the old player, to show below that the replacement starts without
    // it.
    old->SetLooping(true);
    int oldPrepared = 0;
    // Subscribed to the engine player itself, not to the timeline player. Such a subscriber stays
    // with the old player and hears nothing from the new one, whereas the fixture's OnPrepared
    // subscriber is carried along.
    old->PrepareCompleted.Subscribe([&](VideoPlayer&) { ++oldPrepared; });
    // What the old player held is collected and unloaded once it is gone.
    struct Collector : Timeline::IGarbageCollector
    {
        void CollectGarbage() override { Steps.push_back("collect"); }
        void UnloadUnusedAssets() override { Steps.push_back("unload"); }
        std::vector<std::string> Steps;
    } collector;
    scene.World.SetService<Timeline::IGarbageCollector>(&collector);
    scene.Player->CreateNewVideoPlayer();
    EXPECT_EQ(collector.Steps, (std::vector<std::string>{"collect", "unload"}));
    // The collector is destroyed before the scene, so the world must give up its pointer first.
    scene.World.SetService<Timeline::IGarbageCollector>(nullptr);
    EXPECT_TRUE(log.Contains("Destroying video player", LogLevel::Info));
    VideoPlayer* fresh = scene.Player->EngineVideoPlayer();
    ASSERT_NE(fresh, nullptr);
    // The old player still exists until the frame ends, so the two addresses cannot coincide by
    // reuse.
    EXPECT_NE(fresh, old);
    EXPECT_EQ(fresh->GetTargetAudioSource(0), scene.Sound);
    EXPECT_EQ(fresh->TargetMaterial(), scene.Material);
    EXPECT_FALSE(fresh->PlayOnAwake());
    EXPECT_TRUE(fresh->SkipOnDrop());
    EXPECT_FALSE(fresh->IsLooping()) << "other settings are not carried over";
    scene.World.Step(); // the old one is destroyed at the end of the frame
    EXPECT_EQ(scene.Player->Object().GetComponents<VideoPlayer>().size(), 1u);

    // Play with a clip prepares it and starts by itself once ready: one notification, and the
    // player runs without a second call.
    scene.Player->Play(VideoClip::FromFile(TestMedia::CounterClip()));
    ASSERT_TRUE(StepUntil(scene.World, [&] { return scene.Prepared > 0; }));
    EXPECT_EQ(scene.Prepared, 1);
    EXPECT_EQ(oldPrepared, 0);
    EXPECT_TRUE(fresh->IsPlaying());
    // The new player draws into the material the old one used.
    EXPECT_EQ(scene.Material->GetTexture("_MainTex"), fresh->Texture());
}

// Calls that merely reset or assign tolerate a missing engine player, whereas Prepare and Play
// cannot do their work without one and throw.
TEST(TimelineVideoPlayer, WithoutAnEngineVideoPlayer)
{
    World world;
    auto& player = world.CreateScene("S").CreateObject("V").AddComponent<TimelineVideoPlayer>();
    EXPECT_NO_THROW(player.Stop());
    EXPECT_NO_THROW(player.SetClip(VideoClip::FromFile("x.mp4")));
    EXPECT_EQ(player.EngineVideoPlayer(), nullptr);
    EXPECT_THROW(player.Prepare(), InvalidOperationException);
    EXPECT_THROW(player.Play(), InvalidOperationException);
}

// ---- Video fade -------------------------------------------------------------------------

struct FadeScene
{
    // Fills the material with leftovers, as from an earlier run, before the handler exists. The
    // first step then runs Start, which clears them, so the tests begin with fade and blend at 0.
    FadeScene()
    {
        Material->SetFloat("_Fade", 0.6f);
        Material->SetFloat("_Blend", 0.4f);
        Material->SetTexture("_BlurTex", Still);
        GameObject& object = World.CreateScene("Main").CreateObject("Fade");
        Engine::Media::VideoPlayer& video = object.AddComponent<VideoPlayer>();
        video.SetTargetMaterial(Material);
        Fade = &object.AddComponent<VideoFadeHandler>();
        Fade->SetVideoMaterial(Material);
        World.Step(); // Start
    }
    float Value(const char* name) const { return Material->GetFloat(name); }

    Engine::Core::World World;
    std::shared_ptr<Engine::Core::Material> Material = std::make_shared<Engine::Core::Material>("Video");
    // One RGBA pixel is enough, as the tests compare textures by pointer and never look at the
    // picture.
    std::shared_ptr<Texture> Still =
        Texture::FromRgba(1, 1, std::shared_ptr<const std::uint8_t[]>(new std::uint8_t[4]{}));
    VideoFadeHandler* Fade = nullptr;
};

// The material outlives a run, so Start has to bring fade and blend to 0 and take out the still
// that the fixture put there.
TEST(VideoFadeHandler, EveryRunStartsWithAClearLivePicture)
{
    FadeScene scene;
    EXPECT_FLOAT_EQ(scene.Value("_Fade"), 0.0f);
    EXPECT_FLOAT_EQ(scene.Value("_Blend"), 0.0f);
    EXPECT_EQ(scene.Material->GetTexture("_BlurTex"), nullptr);
    EXPECT_FLOAT_EQ(scene.Fade->CurrentFadeValue(), 0.0f);
}

TEST(VideoFadeHandler, FadeUsesDefaultsForMissingTimeAndNegativeValue)
{
    using Engine::Tween::Ease;
    struct Case
    {
        const char* Name;
        std::function<void(VideoFadeHandler&)> Call;
        // Seconds that pass before the fade begins.
        float Delay;
        // The value of _Fade once the fade has ended.
        float Target;
    };
    // A negative value stands for the handler's mid fade of 0.77, and a time of zero or less for
    // its default of one second. In Fade the value comes first, then the time, then the delay;
    // FadeCustomValue takes the value and the delay.
    const std::vector<Case> cases = {
        {"Fade(-1, 0, 0): mid value, default time", [](VideoFadeHandler& f) { f.Fade(-1.0f, 0.0f, 0.0f); },
         0.0f, 0.77f},
        {"Fade(0.5, -2, 0): default time", [](VideoFadeHandler& f) { f.Fade(0.5f, -2.0f, 0.0f); }, 0.0f,
         0.5f},
        {"FadeCustomValue(0.3, 2)", [](VideoFadeHandler& f) { f.FadeCustomValue(0.3f, 2.0f); }, 2.0f, 0.3f},
        {"FadeToBlack(0, 0)", [](VideoFadeHandler& f) { f.FadeToBlack(0.0f, 0.0f); }, 0.0f, 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        // A new fixture per case, so no tween or fade value is left over from the one before.
        FadeScene scene;
        c.Call(*scene.Fade);
        scene.World.StepSeconds(c.Delay);
        EXPECT_FLOAT_EQ(scene.Value("_Fade"), 0.0f) << "nothing before the delay";
        // Ease-in sine gives 1 - cos(45°), about 0.293, at half time. The target 0.77 should
        // therefore stand near 0.226 here, and full black near 0.293.
        scene.World.StepSeconds(0.5);
        // Half way along the default one-second ease-in sine.
        EXPECT_NEAR(scene.Value("_Fade"), c.Target * Engine::Tween::Evaluate(Ease::InSine, 0.5f), 0.02f);
        scene.World.StepSeconds(0.5);
        EXPECT_FLOAT_EQ(scene.Value("_Fade"), c.Target);
    }
}

TEST(VideoFadeHandler, BlurAndStillKeepTheirOwnProperties)
{
    FadeScene scene;
    auto photo = Texture::FromRgba(1, 1, std::shared_ptr<const std::uint8_t[]>(new std::uint8_t[4]{}));
    // The photo switches to black and white at once, while the blend towards it takes the given 2
    // seconds. The tween runs under BlurID, apart from the fade.
    scene.Fade->SetBackgroundTexture(photo, 2.0f);
    EXPECT_FLOAT_EQ(scene.Value("_BlackAndWhite"), 1.0f);
    EXPECT_EQ(scene.Material->GetTexture("_BlurTex"), photo);
    EXPECT_TRUE(Engine::Tween::Tweens(scene.World).IsTweening(VideoFadeHandler::BlurID));
    scene.World.StepSeconds(2.0);
    EXPECT_FLOAT_EQ(scene.Value("_Blend"), 1.0f);

    // The end-of-scene freeze over a photo background: colour at once, then the blend.
    scene.Fade->DisableBlurEffect();
    // Disabling is itself a short transition, over within 0.4 seconds.
    scene.World.StepSeconds(0.4);
    EXPECT_FLOAT_EQ(scene.Value("_Blend"), 0.0f);
    EXPECT_EQ(scene.Material->GetTexture("_BlurTex"), photo) << "DisableBlurEffect leaves the still";
    EXPECT_FLOAT_EQ(scene.Value("_BlackAndWhite"), 1.0f) << "and its black and white";
    // The argument is a delay: the colour returns immediately, the blend waits 0.5 seconds and
    // then runs for one second.
    scene.Fade->EnableBlurEffect(0.5f);
    EXPECT_FLOAT_EQ(scene.Value("_BlackAndWhite"), 0.0f);
    scene.World.StepSeconds(0.5);
    EXPECT_NEAR(scene.Value("_Blend"), 0.0f, 0.002f) << "still waiting";
    // Half way through an ease-in exponential the value is 2^-5, about 0.031, well under the limit
    // of 0.1.
    scene.World.StepSeconds(0.5);
    EXPECT_LT(scene.Value("_Blend"), 0.1f) << "ease-in exponential starts slowly";
    scene.World.StepSeconds(0.5);
    EXPECT_FLOAT_EQ(scene.Value("_Blend"), 1.0f);
}

TEST(VideoFadeHandler, PauseFadesRunInRealTimeAndGameFadesWait)
{
    FadeScene scene;
    // Game time stops before the first fade is requested, so that fade makes no progress until the
    // scale is back at 1.
    scene.World.Clock().SetTimeScale(0.0f);
    scene.Fade->FadeToBlack(1.0f, 0.0f);
    // Both fades drive _Fade, but they have to live side by side: if the pause fade replaced the
    // waiting one, the last check would find 0 instead of 1.
    scene.Fade->FadeOnPause(0.8f, 1.0f);
    scene.World.StepSeconds(1.0); // real seconds while paused
    EXPECT_FLOAT_EQ(scene.Value("_Fade"), 0.8f);
    // Back to 0 in 0.25 real seconds, finished within the 0.3 stepped here while the game still
    // stands still.
    scene.Fade->ReturnFromPause(0.0f, 0.25f);
    scene.World.StepSeconds(0.3);
    EXPECT_FLOAT_EQ(scene.Value("_Fade"), 0.0f);
    scene.World.Clock().SetTimeScale(1.0f);
    scene.World.StepSeconds(1.0);
    EXPECT_FLOAT_EQ(scene.Value("_Fade"), 1.0f) << "the game-time fade ran once the game went on";
}

TEST(VideoFadeHandler, BlackAndWhiteFadeDarkensWithoutTouchingTheSwitch)
{
    FadeScene scene;
    scene.Material->SetFloat("_BlackAndWhite", 1.0f);
    // One second of fading after a delay of 0.5: still clear at 0.5, fully dark at 1.5.
    scene.Fade->BlackAndWhiteFade(1.0f, 0.5f);
    scene.World.StepSeconds(0.5);
    EXPECT_NEAR(scene.Value("_Fade"), 0.0f, 0.002f);
    scene.World.StepSeconds(1.0);
    EXPECT_FLOAT_EQ(scene.Value("_Fade"), 1.0f);
    EXPECT_FLOAT_EQ(scene.Value("_BlackAndWhite"), 1.0f);
}

// ---- Transition audio and voice-over ----------------------------------------------------

struct AudioScene
{
    // The loopback device is optional: if it does not open, the pointer stays null and the tests
    // run without looking at the mix. If it does, it becomes the world's audio service before the
    // first audio source is created.
    AudioScene()
    {
        std::string error;
        Loopback = OpenAlAudioBackend::OpenLoopback(error);
        // A fixed step of 1/60 second makes the frame counts and the times in these tests
        // repeatable.
        World = std::make_unique<Engine::Core::World>(ClockMode::FixedStep, 1.0f / 60.0f);
        if (Loopback)
        {
            World->SetService<IAudioBackend>(Loopback.get());
            Loopback->RenderWith(*World);
        }
        GameObject& object = World->CreateScene("Main").CreateObject("Audio");
        Source = &object.AddComponent<AudioSource>();
        Source->SetClip(AudioClip::Sine("transition", 440.0f, 0.5f, 0.5f));
        Transition = &object.AddComponent<AudioPlayer>();
        Transition->SetAudioSource(Source);
        GameObject& voice = World->CreateScene("Voice").CreateObject("VoiceOver");
        VoiceSource = &voice.AddComponent<AudioSource>();
        Voice = &voice.AddComponent<VoiceOverHandler>();
        Voice->SetAudioSource(VoiceSource);
        First = AudioClip::Sine("first", 300.0f, 3.0f);
        Second = AudioClip::Sine("second", 600.0f, 3.0f);
        Voice->SetVoiceOvers({First, Second});
        // This first frame already advances the clock by 1/60 second, which the mix windows below
        // have to count in.
        World->Step();
    }
    // The world holds a plain pointer to the backend, so it goes first, while the backend is still
    // there.
    ~AudioScene() { World.reset(); }

    std::unique_ptr<OpenAlAudioBackend> Loopback;
    std::unique_ptr<Engine::Core::World> World;
    AudioSource* Source = nullptr;
    AudioPlayer* Transition = nullptr;
    AudioSource* VoiceSource = nullptr;
    VoiceOverHandler* Voice = nullptr;
    std::shared_ptr<AudioClip> First;
    std::shared_ptr<AudioClip> Second;
};

TEST(AudioPlayer, StopAudioFadesToSilenceBeforeItStops)
{
    AudioScene scene;
    // The clip lasts 0.5 seconds, so without looping it would have ended before StopAudio is
    // called.
    scene.Transition->SetLooping(true);
    scene.Transition->PlayAudio();
    scene.World->StepSeconds(1.0);
    ASSERT_TRUE(scene.Source->IsPlaying()) << "looping past the clip's end";
    scene.Transition->StopAudio();
    float lastVolumeWhilePlaying = 1.0f;
    bool fell = true;
    float previous = scene.Source->Volume();
    // The bound of 5 seconds on the world's clock ends the loop even if the fade never stops the
    // source.
    while (scene.Source->IsPlaying() && scene.World->Clock().Time() < 5.0)
    {
        lastVolumeWhilePlaying = scene.Source->Volume();
        // Once the volume has risen between two frames this stays false, so a single jump up fails
        // the test.
        fell = fell && lastVolumeWhilePlaying <= previous;
        previous = lastVolumeWhilePlaying;
        scene.World->Step();
    }
    EXPECT_FALSE(scene.Source->IsPlaying());
    EXPECT_TRUE(fell);
    EXPECT_FLOAT_EQ(scene.Source->Volume(), 0.0f) << "stays at 0 until the next PlayAudio";
    EXPECT_LT(lastVolumeWhilePlaying, 0.05f) << "it was near silent before it stopped";
    if (scene.Loopback)
    {
        // The mix: loud before the fade, quiet at its end, then nothing.
        const auto& mix = scene.Loopback->Captured();
        const std::size_t rate = static_cast<std::size_t>(scene.Loopback->SampleRate());
        // Returns the loudest sample between two times in seconds. The mix holds two interleaved
        // values per frame, and index 2 * i reads the first of them; at a rate of 48000, 1.0 to
        // 1.5 covers the frames 48000 to 71999. The size check cuts off a window that runs past
        // the captured end.
        auto peak = [&](double from, double to)
        {
            float p = 0.0f;
            for (std::size_t i = static_cast<std::size_t>(from * rate);
                 i < static_cast<std::size_t>(to * rate) && 2 * i < mix.size(); ++i)
                p = std::max(p, std::fabs(mix[2 * i]));
            return p;
        };
        // One fixture frame plus the second stepped above: the fade begins at about 1.017. The
        // three windows then lie just before it, in the last tenth of its one second, and after
        // its end.
        const double stopStart = 1.0 + 1.0 / 60.0;
        EXPECT_GT(peak(stopStart - 0.3, stopStart), 0.2f);
        EXPECT_LT(peak(stopStart + 0.9, stopStart + 0.98), 0.05f);
        EXPECT_LT(peak(stopStart + 1.05, stopStart + 1.5), 1e-4f);
    }
    // The volume left at 0 by the fade is raised again by PlayAudio, or the next transition would
    // be silent.
    scene.Transition->PlayAudio();
    EXPECT_FLOAT_EQ(scene.Source->Volume(), 1.0f);
    EXPECT_TRUE(scene.Source->IsPlaying());
}

// PlayAudio does not cancel a running fade. StopAudio starts it at 0, PlayAudio sets the volume
// back to 1 at 0.5, and by 1.1 the one-second fade has ended and stopped the source.
TEST(AudioPlayer, PlayDuringTheFadeStartsLoudButTheFadeStillStopsIt)
{
    AudioScene scene;
    scene.Transition->SetLooping(true);
    scene.Transition->PlayAudio();
    scene.Transition->StopAudio();
    scene.World->StepSeconds(0.5);
    scene.Transition->PlayAudio();
    EXPECT_FLOAT_EQ(scene.Source->Volume(), 1.0f);
    EXPECT_TRUE(scene.Source->IsPlaying());
    scene.World->StepSeconds(0.6);
    EXPECT_FALSE(scene.Source->IsPlaying());
    EXPECT_FLOAT_EQ(scene.Source->Volume(), 0.0f);
}

TEST(AudioPlayer, DefaultVolumeIsSetBeforeTheFirstFrameAndWithoutASourceNothingHappens)
{
    World world;
    auto& object = world.CreateScene("S").CreateObject("A");
    auto& source = object.AddComponent<AudioSource>();
    // Differs from the default of 1.0, so the check after the first frame shows that the player
    // has set the volume.
    source.SetVolume(0.2f);
    auto& player = object.AddComponent<AudioPlayer>();
    player.SetAudioSource(&source);
    world.Step();
    EXPECT_FLOAT_EQ(source.Volume(), 1.0f);
    // Never given a source, so its calls have nothing to act on and must simply return.
    auto& lonely = object.AddComponent<AudioPlayer>();
    EXPECT_NO_THROW(lonely.PlayAudio());
    EXPECT_NO_THROW(lonely.SetLooping(true));
    EXPECT_NO_THROW(lonely.StopAudio());
}

TEST(VoiceOverHandler, UnknownNameLeavesTheSourceWithoutAClip)
{
    AudioScene scene;
    // A known name first, so the null after the second request means the clip was removed, not
    // that it was never set.
    scene.Voice->SetVoiceOverClipAndDelay(std::string("first"), 0.0f);
    EXPECT_EQ(scene.VoiceSource->Clip(), scene.First);
    scene.Voice->SetVoiceOverClipAndDelay(std::string("nobody"), 0.0f);
    EXPECT_EQ(scene.VoiceSource->Clip(), nullptr);
    scene.World->StepFrames(3);
    EXPECT_FALSE(scene.VoiceSource->IsPlaying()) << "nothing is heard";
}

TEST(VoiceOverHandler, DelaysCountGameTimeAndANegativeOneMeansTheNextFrame)
{
    struct Case
    {
        const char* Name;
        float Delay;
        float PausedFor; // seconds of real time with the game paused during the wait
        // Real seconds from the request to the start, pauses included.
        double StartsAfter;
    };
    // In the last case 0.25 seconds pass, the game stands still for 0.5, and the remaining 0.75
    // follow: 1.5 in all.
    const std::vector<Case> cases = {
        {"negative delay: next frame", -0.3f, 0.0f, 1.0 / 60.0},
        {"1 s", 1.0f, 0.0f, 1.0},
        {"1 s with 0.5 s paused", 1.0f, 0.5f, 1.5},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        AudioScene scene;
        // Unscaled time keeps running while the game is paused, so the pause shows up in the
        // measured wait.
        const double start = scene.World->Clock().UnscaledTime();
        scene.Voice->SetVoiceOverClipAndDelay(scene.First, c.Delay);
        // Even a negative delay does not start the sound within the call.
        EXPECT_FALSE(scene.VoiceSource->IsPlaying());
        if (c.PausedFor > 0.0f)
        {
            scene.World->StepSeconds(0.25);
            scene.World->Clock().SetTimeScale(0.0f);
            scene.World->StepSeconds(c.PausedFor);
            scene.World->Clock().SetTimeScale(1.0f);
        }
        ASSERT_TRUE(StepUntil(*scene.World, [&] { return scene.VoiceSource->IsPlaying(); }));
        // The start is noticed at frame ends, so it may be off by one frame; the tiny addition
        // covers rounding.
        EXPECT_NEAR(scene.World->Clock().UnscaledTime() - start, c.StartsAfter, 1.0 / 60.0 + 1e-6);
    }
}

// Both requests keep their own wait but share one clip. The first wait ends at 1.0 and plays the
// clip set at 0.5; the second ends at 1.5 and starts that clip again.
TEST(VoiceOverHandler, ALaterRequestChangesTheClipOfTheOneStillWaiting)
{
    AudioScene scene;
    scene.Voice->SetVoiceOverClipAndDelay(scene.First, 1.0f);
    scene.World->StepSeconds(0.5);
    scene.Voice->SetVoiceOverClipAndDelay(std::string("second"), 1.0f);
    EXPECT_FLOAT_EQ(scene.Voice->VoiceOverDelay(), 1.0f);
    scene.World->StepSeconds(0.5);
    EXPECT_TRUE(scene.VoiceSource->IsPlaying()) << "the first wait is over";
    EXPECT_EQ(scene.VoiceSource->Clip(), scene.Second) << "and plays the newer clip";
    scene.World->StepSeconds(0.25);
    // About 0.25 seconds into the clip. Without the restart the position would be near 0.5 after
    // the next step, with it close to 0.
    const float before = scene.VoiceSource->Time();
    scene.World->StepSeconds(0.25); // the second wait ends: from the beginning again
    EXPECT_LT(scene.VoiceSource->Time(), before);
}

TEST(TimelineMediaComponents, RegistersUnderTheirNames)
{
    // A registry of its own holds just what the call below adds, so nothing registered elsewhere
    // can make the lookups succeed.
    ComponentRegistry registry;
    RegisterTimelineMediaComponents(registry);
    for (const char* name : {"TimelineVideoPlayer", "VideoFadeHandler", "AudioPlayer", "VoiceOverHandler"})
        EXPECT_NE(registry.Find(name), nullptr) << name;
    const TypeInfo* fade = registry.Find("VideoFadeHandler");
    // The same 0.77 that a fade with a negative value ends at.
    EXPECT_FLOAT_EQ(fade->FindField("_midFade")->Default.AsFloat(), 0.77f);
    // The ease is kept as the integer value of its enumerator, so it is compared as a number.
    EXPECT_EQ(fade->FindField("_defaultEase")->Default.AsInt(),
              static_cast<int>(Engine::Tween::Ease::InSine));
    EXPECT_FLOAT_EQ(registry.Find("AudioPlayer")->FindField("_defaultVolume")->Default.AsFloat(), 1.0f);
}

} // namespace
