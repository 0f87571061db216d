/*
 * Tests video playback from file to screen: preparing a clip, reporting bad ones, handing over
 * decoders opened ahead, keeping pictures in step with the engine clock or the sound clock, and
 * streaming the clip's sound. Most tests build a VideoRig, wait in wall time for the decoding
 * worker, then step the world by a known amount and compare the number drawn in the picture with
 * the one expected for that time. Event handlers on the rig count preparations, ends and errors,
 * and the tests read those counts. Decoder tests bypass the player and take pictures directly. The
 * picture pool is shared by the whole process, so its figures are compared against a baseline.
 */
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/media/AudioBackend.h"
#include "engine/media/AudioSource.h"
#include "engine/media/MediaComponents.h"
#include "engine/media/PicturePool.h"
#include "engine/media/TestMedia.h"
#include "engine/media/VideoClip.h"
#include "engine/media/VideoDecoder.h"
#include "engine/media/VideoPlayer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

using namespace Engine::Core;
using namespace Engine::Media;

namespace
{

// One video player on its object, with the video material and an audio source next to it.
struct VideoRig
{
    // The default step of 1/60 s is half a picture of the 30 fps counter clip, so each picture
    // stays for two steps. The rig only borrows the audio backend: the caller declares it before
    // the rig so that it is destroyed after it.
    explicit VideoRig(ClockMode mode = ClockMode::FixedStep, float step = 1.0f / 60.0f,
                      IAudioBackend* audio = nullptr)
        : World(mode, step)
    {
        // Set before any object exists, so the source and the player find the backend whenever
        // they look it up.
        if (audio)
            World.SetService<IAudioBackend>(audio);
        Scene& scene = World.CreateScene("Video");
        GameObject& object = scene.CreateObject("VideoPlayer");
        Sound = &object.AddComponent<AudioSource>();
        Player = &object.AddComponent<VideoPlayer>();
        Player->SetTargetMaterial(Material);
        Player->SetTargetAudioSource(0, Sound);
        // The handlers capture this, and Sound and Player point into this rig's world, so a rig
        // has to stay where it was constructed.
        Player->PrepareCompleted.Subscribe([this](VideoPlayer&) { ++Prepared; });
        Player->ErrorReceived.Subscribe([this](VideoPlayer&, const std::string& message)
                                        { Errors.push_back(message); });
        Player->LoopPointReached.Subscribe([this](VideoPlayer&) { ++Ends; });
    }

    // Steps frames until the condition holds; the worker finishes on its own time, so the
    // bound is wall time.
    bool StepUntil(const std::function<bool()>& done, double seconds = 20.0)
    {
        // The deadline is read from the steady clock and not from the world, because with a fixed
        // step engine time says nothing about how long the worker has had.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        // The condition is tested before the first step, so one that already holds passes no
        // frame. Tests that wait for a second event must therefore reset the counter or compare
        // with a higher count.
        while (!done())
        {
            // Running out of time is returned, not asserted, so that the caller can fail with its
            // own message.
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            // How many steps pass here depends on the worker, so playback time has to be measured
            // from a point after the wait.
            World.Step();
            std::this_thread::yield();
        }
        return true;
    }
    // True means the preparation came to a result, good or bad; the caller still has to look at
    // Prepared and Errors. Both add up over the rig's life, so a second call on the same rig
    // returns at once unless they are reset.
    bool PrepareAndWait(const std::string& path)
    {
        Player->SetClip(VideoClip::FromFile(path));
        Player->Prepare();
        return StepUntil([this] { return Prepared > 0 || !Errors.empty(); });
    }
    // Reads the number drawn in the picture itself, independent of the index the player reports.
    // Comparing it with Frame() catches a wrong picture under a right index.
    int ShownNumber() const { return TestMedia::FrameNumberOf(*Player->Texture()); }

    // The qualified type names are needed because the members World and Material hide the types of
    // the same name inside this struct.
    Engine::Core::World World;
    std::shared_ptr<Engine::Core::Material> Material = std::make_shared<Engine::Core::Material>("Video");
    AudioSource* Sound = nullptr;
    VideoPlayer* Player = nullptr;
    // Counts, not flags, so that a notification raised twice is seen as well as a missing one.
    int Prepared = 0;
    int Ends = 0;
    std::vector<std::string> Errors;
};

TEST(VideoPrepare, GoodClipArrivesPreparedWithItsFirstPicture)
{
    VideoRig rig;
    EXPECT_FALSE(rig.Player->IsPlaying());
    ASSERT_TRUE(rig.PrepareAndWait(TestMedia::CounterClip()));
    // The message after << is evaluated only when the check fails, so Errors[0] is read only if
    // there is an error.
    ASSERT_TRUE(rig.Errors.empty()) << rig.Errors[0];
    EXPECT_EQ(rig.Prepared, 1);
    EXPECT_TRUE(rig.Player->IsPrepared());
    EXPECT_FALSE(rig.Player->IsPlaying()) << "preparing never starts playback";
    const VideoInfo& info = rig.Player->Info();
    EXPECT_EQ(info.Width, 384);
    EXPECT_EQ(info.Height, 216);
    EXPECT_DOUBLE_EQ(rig.Player->FrameRate(), 30.0);
    EXPECT_NEAR(rig.Player->Length(), 3.0, 0.01);
    // 3.0 s at 30 pictures a second make 90, numbered 0 to 89.
    EXPECT_EQ(rig.Player->FrameCount(), 90);
    EXPECT_TRUE(info.HasAudio);
    EXPECT_EQ(info.Threads, DefaultDecoderThreads());
    // The first picture is already in the material, as planes of the decoded frame.
    ASSERT_EQ(rig.Material->GetTexture("_MainTex"), rig.Player->Texture());
    EXPECT_EQ(rig.Player->Texture()->Format(), PixelFormat::Yuv420p);
    // In 4:2:0 the chroma planes have half the width of the picture: 384 / 2 = 192.
    EXPECT_EQ(rig.Player->Texture()->Plane(1).Width, 192);
    EXPECT_EQ(rig.ShownNumber(), 0);
    EXPECT_EQ(rig.Player->Texture()->ContentTag(), 0);
}

// Clearing the clip and setting another differ: SetClip(nullptr) leaves the picture on the
// material, while a new clip takes it off at once, even when it is the same file.
TEST(VideoPrepare, ANewClipTakesThePreviousPictureOffTheMaterialAndClearingKeepsIt)
{
    VideoRig rig;
    ASSERT_TRUE(rig.PrepareAndWait(TestMedia::CounterClip()));
    rig.Player->Play();
    rig.World.StepFrames(10);
    ASSERT_EQ(rig.Material->GetTexture("_MainTex"), rig.Player->Texture());
    // Ten steps of 1/60 s reach frame 5. The old picture must not be frame 0, or the last check
    // could not tell it from the new clip's first frame.
    ASSERT_GT(rig.ShownNumber(), 0);

    rig.Player->SetClip(nullptr);
    EXPECT_EQ(rig.Material->GetTexture("_MainTex"), rig.Player->Texture())
        << "a fade over the last picture can finish";

    // The first preparation left this at 1, and the wait below would end at once.
    rig.Prepared = 0;
    rig.Player->SetClip(VideoClip::FromFile(TestMedia::CounterClip()));
    EXPECT_EQ(rig.Material->GetTexture("_MainTex"), nullptr) << "no stale frame until the new clip has one";
    // Setting a clip does not prepare it, so no picture may turn up in these frames.
    rig.World.StepFrames(3);
    EXPECT_EQ(rig.Material->GetTexture("_MainTex"), nullptr);

    rig.Player->Prepare();
    ASSERT_TRUE(rig.StepUntil([&] { return rig.Prepared > 0; }));
    ASSERT_EQ(rig.Material->GetTexture("_MainTex"), rig.Player->Texture());
    EXPECT_EQ(rig.ShownNumber(), 0) << "the new clip's first frame";
}

// Each unusable file must end in exactly one error that names the path, appears in the log too,
// and leaves the player unprepared.
TEST(VideoPrepare, BadFilesReportAnErrorAndNeverPrepare)
{
    struct Case
    {
        std::string Path;
        std::string Reason;
    };
    const std::vector<Case> cases = {
        {TestMedia::MissingFile(), "no such file"},
        {TestMedia::EmptyFile(), "the file is empty"},
        {TestMedia::TruncatedClip(), "Cannot open"},
        {TestMedia::CorruptClip(), ""},
        {TestMedia::GarbageFile(), ""},
        {TestMedia::TextFile(), ""},
        {TestMedia::AudioOnlyFile(), "has no video stream"},
        {TestMedia::UnknownCodecClip(), "Unsupported video codec"},
        {"/tmp", "not a regular file"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Path);
        // Declared before the rig, so it also outlives it and captures from construction to
        // teardown. Both are fresh for each case, so no error carries over to the next file.
        ScopedLogCapture log;
        VideoRig rig;
        ASSERT_TRUE(rig.PrepareAndWait(c.Path)) << "neither prepared nor failed: a hang";
        // Gives a second error or a late preparation the chance to show up before the counts are
        // checked.
        rig.World.StepFrames(3);
        EXPECT_EQ(rig.Prepared, 0);
        ASSERT_EQ(rig.Errors.size(), 1u);
        EXPECT_NE(rig.Errors[0].find(c.Path), std::string::npos) << rig.Errors[0];
        EXPECT_NE(rig.Errors[0].find(c.Reason), std::string::npos) << rig.Errors[0];
        EXPECT_TRUE(log.Contains("Video error: " + rig.Errors[0], LogLevel::Error));
        EXPECT_FALSE(rig.Player->IsPrepared());
        // Playing a bad clip fails the same way, once more, and does not play.
        rig.Player->Play();
        // The first failure is already in the list, so the retry is waited for as the second
        // entry.
        ASSERT_TRUE(rig.StepUntil([&] { return rig.Errors.size() == 2; }));
        EXPECT_FALSE(rig.Player->IsPlaying());
    }
}

// What an author or player meets with a bad clip: one line naming the clip and what is wrong.
// A clip that cannot be played at all fails its preparation (the scene goes on without it);
// one cut short plays what it has and ends on its last picture.
TEST(VideoBadMedia, EachBadInputGetsALineNamingTheClipAndWhatIsWrong)
{
    struct Case
    {
        const char* Name;
        std::string Path;
        std::string Says;
        // True for a clip that prepares and plays to an early end. Its complaint is only in the
        // log, and ErrorReceived must stay silent.
        bool Plays = false;
        int MaxPictureSize = 0; // 0: the default
    };
    const std::vector<Case> cases = {
        {"not a video at all", TestMedia::TextFile(), "not a video file FFmpeg can read"},
        {"random bytes", TestMedia::GarbageFile(), "not a video file FFmpeg can read"},
        {"empty", TestMedia::EmptyFile(), "the file is empty"},
        {"no video stream", TestMedia::AudioOnlyFile(), "has no video stream"},
        {"codec not decodable here", TestMedia::UnknownCodecClip(), "Unsupported video codec"},
        {"index lost with the end", TestMedia::TruncatedClip(), "an MP4 file without its index"},
        {"larger than the texture limit", TestMedia::CounterClip(),
         "is 384x216, larger than the largest picture this device can show (256 on a side)", false, 256},
        {"cut short", TestMedia::CutShortClip(), "is cut short: decoding stopped at 1.", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        ScopedLogCapture log;
        VideoRig rig;
        // Set before preparing, since the size is judged when the clip is opened. With a limit of
        // 256, the 384 wide counter clip, fine in the other tests, is refused.
        if (c.MaxPictureSize)
            rig.Player->SetMaxPictureSize(c.MaxPictureSize);
        ASSERT_TRUE(rig.PrepareAndWait(c.Path)) << "neither prepared nor failed: a hang";
        rig.Player->Play();
        // For a clip that failed to prepare this holds already, so no frame passes and the Play
        // above adds no second line to the log. For the one cut short it runs until the early end.
        ASSERT_TRUE(rig.StepUntil([&] { return rig.Ends > 0 || !rig.Errors.empty(); }));
        std::vector<std::string> lines;
        // Only lines with the clip's path count; other error lines do not affect the result.
        for (const std::string& line : log.Lines(LogLevel::Error))
            if (line.find(c.Path) != std::string::npos)
                lines.push_back(line);
        ASSERT_EQ(lines.size(), 1u) << "one line, naming the clip";
        EXPECT_NE(lines[0].find(c.Says), std::string::npos) << lines[0];
        if (c.Plays)
        {
            EXPECT_TRUE(rig.Errors.empty()) << rig.Errors[0];
            EXPECT_EQ(rig.Ends, 1);
            // The line gives the full length as well, so the reader sees how much is missing:
            // stopped at 1.x of 3.00 s.
            EXPECT_NE(lines[0].find("of 3.00 s"), std::string::npos) << lines[0];
            // The last picture decoded stays on the material.
            EXPECT_EQ(rig.Material->GetTexture("_MainTex"), rig.Player->Texture());
            EXPECT_GT(rig.ShownNumber(), 20);
            // The exact last frame is not fixed here; the picture and the player's index only have
            // to agree on it.
            EXPECT_EQ(rig.ShownNumber(), rig.Player->Frame());
        }
        else
        {
            EXPECT_EQ(rig.Prepared, 0);
            EXPECT_EQ(rig.Errors.size(), 1u);
        }
    }
}

// Two Prepare calls on one running preparation give one notification, while a call on a clip
// already prepared gives another. The counts are therefore 1 and then 2.
TEST(VideoPrepare, EachCompletedPreparationNotifiesOnce)
{
    VideoRig rig;
    rig.Player->SetClip(VideoClip::FromFile(TestMedia::CounterClip()));
    rig.Player->Prepare();
    rig.Player->Prepare(); // joins the running one
    ASSERT_TRUE(rig.StepUntil([&] { return rig.Prepared > 0; }));
    // Extra frames, so that a second notification from the joined call would be counted.
    rig.World.StepFrames(5);
    EXPECT_EQ(rig.Prepared, 1);
    rig.Player->Prepare(); // already prepared: completes again
    rig.World.StepFrames(2);
    EXPECT_EQ(rig.Prepared, 2);
}

// Starts three preparations and gives up two, one through Stop and one through a new clip. Only
// the third may notify, although the workers of the others may finish at any time.
TEST(VideoPrepare, GivenUpPreparationsNeverNotify)
{
    VideoRig rig;
    rig.Player->SetClip(VideoClip::FromFile(TestMedia::CounterClip()));
    rig.Player->Prepare();
    rig.Player->Stop();
    rig.Player->SetClip(VideoClip::FromFile(TestMedia::ShortSilentClip()));
    rig.Player->Prepare();
    rig.Player->SetClip(VideoClip::FromFile(TestMedia::CounterClip()));
    rig.Player->Prepare();
    ASSERT_TRUE(rig.StepUntil([&] { return rig.Prepared > 0; }));
    rig.World.StepFrames(10);
    EXPECT_EQ(rig.Prepared, 1);
    EXPECT_TRUE(rig.Errors.empty());
    // The short clip has 20 pictures, so 90 rules out the second preparation; the count of 1 above
    // rules out a notification from the first.
    EXPECT_EQ(rig.Player->FrameCount(), 90) << "the last clip set is the one prepared";
}

// The worker may still be opening the file when its player goes away. Nothing it finishes later
// may reach the rig's handlers.
TEST(VideoPrepare, DestroyingThePlayerWhilePreparingIsSafe)
{
    VideoRig rig;
    rig.Player->SetClip(VideoClip::FromFile(TestMedia::CounterClip()));
    rig.Player->Prepare();
    Scene::Destroy(rig.Player->Object());
    // The object is removed at the end of the first of these frames, and the rest give the worker
    // time to finish without it. From here on rig.Player points to a destroyed component, so only
    // the rig's own counter is read.
    rig.World.StepFrames(30);
    EXPECT_EQ(rig.Prepared, 0);
}

// Play before the clip is prepared starts the playback once it is, unless something said
// otherwise in between: a Pause while preparing, or a PrepareCompleted handler that pauses,
// stops or plays itself (which must not start it twice).
TEST(VideoPrepare, APlayAskedForWhilePreparingStartsOnceItIsPreparedUnlessTakenBack)
{
    struct Case
    {
        const char* Name;
        bool PauseWhilePreparing;
        // Runs inside PrepareCompleted, before the player acts on the pending Play. Null adds no
        // handler.
        std::function<void(VideoPlayer&)> OnPrepared;
        VideoPlayerStatus Expected;
        // How often Started must be raised. It tells a handler's own Play from a second start on
        // top of it, which the final status alone would not show.
        int Starts;
    };
    const std::vector<Case> cases = {
        {"nothing in between", false, nullptr, VideoPlayerStatus::Playing, 1},
        {"paused while preparing", true, nullptr, VideoPlayerStatus::Prepared, 0},
        {"the handler pauses", false, [](VideoPlayer& p) { p.Pause(); }, VideoPlayerStatus::Prepared, 0},
        {"the handler stops", false, [](VideoPlayer& p) { p.Stop(); }, VideoPlayerStatus::Idle, 0},
        {"the handler plays", false, [](VideoPlayer& p) { p.Play(); }, VideoPlayerStatus::Playing, 1},
    };
    for (const Case& c : cases)
    {
        VideoRig rig;
        int starts = 0;
        rig.Player->Started.Subscribe([&](VideoPlayer&) { ++starts; });
        // Calling an empty std::function throws, so the handler is added only when the case has
        // one.
        if (c.OnPrepared)
            rig.Player->PrepareCompleted.Subscribe([&](VideoPlayer& p) { c.OnPrepared(p); });
        rig.Player->SetClip(VideoClip::FromFile(TestMedia::CounterClip()));
        rig.Player->Play();
        // Play takes effect on the status at once, before any frame: the player is preparing with
        // a start pending.
        EXPECT_EQ(rig.Player->Status(), VideoPlayerStatus::PreparingToPlay) << c.Name;
        EXPECT_TRUE(rig.Player->IsPreparing()) << c.Name;
        if (c.PauseWhilePreparing)
        {
            // Takes back the pending start but not the preparation, so the status falls back to
            // Preparing and the clip still completes.
            rig.Player->Pause();
            EXPECT_EQ(rig.Player->Status(), VideoPlayerStatus::Preparing) << c.Name;
        }
        // Waits for the preparation and not for playback, because three of the five cases never
        // play.
        ASSERT_TRUE(rig.StepUntil([&] { return rig.Prepared > 0 || !rig.Errors.empty(); })) << c.Name;
        rig.World.StepFrames(2);
        EXPECT_EQ(rig.Player->Status(), c.Expected) << c.Name;
        EXPECT_EQ(starts, c.Starts) << c.Name;
        EXPECT_EQ(rig.Player->IsPlaying(), c.Expected == VideoPlayerStatus::Playing) << c.Name;
    }
}

TEST(VideoPrepare, DecoderThreadCountIsASetting)
{
    // Two values, so at least one differs from the machine's default and a setting that is ignored
    // cannot pass by chance.
    for (int threads : {1, 3})
    {
        VideoRig rig;
        rig.Player->SetDecoderThreads(threads);
        ASSERT_TRUE(rig.PrepareAndWait(TestMedia::CounterClip()));
        EXPECT_EQ(rig.Player->Info().Threads, threads);
    }
}

// A decoder prepared ahead stops at its first picture: one picture queued and the file read
// no further until it is let go.
TEST(VideoDecoderHold, APreparedAheadDecoderHoldsOnePictureUntilItContinues)
{
    VideoRig rig;
    // Starting from the player's own settings opens the decoder as the player would; only the hold
    // is added.
    VideoDecoderSettings settings = rig.Player->PreparationSettings();
    settings.HoldAfterFirstFrame = true;
    VideoDecoder decoder(TestMedia::CounterClip(), settings, nullptr, nullptr);
    ASSERT_TRUE(decoder.WaitPrepared(std::chrono::seconds(20)));
    const VideoDecoder::Outcome outcome = decoder.Status();
    EXPECT_TRUE(outcome.Prepared);
    EXPECT_EQ(outcome.Info.FrameCount, 90);
    // The decoder is not attached to the player. These frames only pass time in which a decoder
    // that did not hold would queue a second picture.
    rig.World.StepFrames(30);
    EXPECT_EQ(decoder.QueuedPictures(), 1u) << "held after the first picture";
    decoder.Continue();
    EXPECT_TRUE(rig.StepUntil([&] { return decoder.QueuedPictures() > 1; }));
}

// A decoder prepared ahead with fewer threads than it plays with decodes its first picture
// with those, and when taken over opens its playing decoder: the picture shown at the
// hand-over is frame 0, and playback goes on from it with every frame once, none repeated
// (the playing decoder gives frame 0 again) and none skipped, with the sound the player's own
// open would give it.
TEST(VideoHandOver, APrimedDecoderPlaysOnFromItsFirstPictureWithoutARepeatedOrSkippedFrame)
{
    struct Case
    {
        const char* Name;
        int PrimeThreads;
        int Threads;
    };
    const std::vector<Case> cases = {
        {"one thread, then three", 1, 3},
        {"two threads, then four", 2, 4},
        {"as many as it plays with", 3, 3},
        {"more than it plays with (not primed)", 4, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        // One step is exactly one picture of the 30 fps clip, so a repeated or skipped frame shows
        // as a wrong number at that very step.
        VideoRig rig(ClockMode::FixedStep, 1.0f / 30.0f);
        rig.Player->SetClip(VideoClip::FromFile(TestMedia::CounterClip()));
        // Has to come before PreparationSettings, which carries the thread count; a decoder opened
        // with another count would not fit the player and be dropped.
        rig.Player->SetDecoderThreads(c.Threads);
        VideoDecoderSettings settings = rig.Player->PreparationSettings();
        settings.HoldAfterFirstFrame = true;
        settings.PrimeThreads = c.PrimeThreads;
        auto decoder = std::make_unique<VideoDecoder>(TestMedia::CounterClip(), settings, nullptr, nullptr);
        ASSERT_TRUE(decoder->WaitPrepared(std::chrono::seconds(20)));
        rig.World.StepFrames(5);
        EXPECT_EQ(decoder->QueuedPictures(), 1u) << "held after the first picture";
        // Ownership moves to the player, and the local pointer is null from here on.
        rig.Player->HandOver(std::move(decoder));
        EXPECT_EQ(rig.ShownNumber(), 0) << "the first picture at the hand-over";
        rig.Player->Prepare();
        ASSERT_TRUE(rig.StepUntil([&] { return rig.Prepared > 0; }));
        // The count reported is the one it plays with, not the one used for the first picture.
        EXPECT_EQ(rig.Player->Info().Threads, c.Threads);
        EXPECT_TRUE(rig.Errors.empty());
        rig.Player->Play();
        const double start = rig.World.Clock().Time();
        std::vector<std::string> mismatches;
        int last = -1;
        // The 90 pictures need about 90 steps. The limit of 120 makes a clip that never ends fail
        // on the end count below instead of looping for good.
        for (int step = 0; step < 120 && rig.Ends == 0; ++step)
        {
            rig.World.Step();
            const double t = rig.World.Clock().Time() - start;
            // The small addition absorbs rounding in the summed clock: at t = 0.1 the product may
            // come out as 2.9999, which would floor to 2 instead of 3. The cap holds the last
            // picture when t reaches 3.0, where the formula gives 90.
            const int expected = std::min(89, static_cast<int>(std::floor(t * 30.0 + 1e-3)));
            last = rig.ShownNumber();
            if (last != expected)
                mismatches.push_back("t=" + std::to_string(t) + " shows " + std::to_string(last) +
                                     " wanted " + std::to_string(expected));
        }
        EXPECT_TRUE(mismatches.empty()) << mismatches.front();
        EXPECT_EQ(last, 89);
        EXPECT_EQ(rig.Player->DroppedFrames(), 0);
        EXPECT_EQ(rig.Ends, 1);
    }
}

// The same at the decoder: taken one by one (no skipping to the latest, which would hide a
// picture given twice), the pictures after Continue are each frame once, by number and by
// what they show.
TEST(VideoDecoderHold, APrimedDecoderGivesEveryPictureOnceAfterItContinues)
{
    for (int prime : {1, 2})
    {
        SCOPED_TRACE("primed on " + std::to_string(prime));
        VideoRig rig;
        VideoDecoderSettings settings = rig.Player->PreparationSettings();
        // More than either priming count, so both rounds switch from the priming decoder to a
        // playing one.
        settings.Threads = 4;
        settings.HoldAfterFirstFrame = true;
        settings.PrimeThreads = prime;
        VideoDecoder decoder(TestMedia::CounterClip(), settings, nullptr, nullptr);
        ASSERT_TRUE(decoder.WaitPrepared(std::chrono::seconds(20)));
        decoder.Continue();
        std::vector<std::int64_t> indices;
        std::vector<int> numbers;
        Texture texture(0, 0, PixelFormat::Yuv420p);
        VideoFrame frame;
        // The time asked for, 1000 s, is far past the 3 s clip, so each picture is due as soon as
        // it is decoded. Any result other than NewFrame ends the loop; the comparison with the
        // full list then tells a complete run from an early stop.
        while (decoder.TakeFrameAt(1000.0, false, true, std::chrono::seconds(20), frame) ==
               FrameTake::NewFrame)
        {
            // The index is what the decoder claims and the number is what the picture shows; both
            // are kept, because either could be wrong alone.
            indices.push_back(frame.Index);
            // A texture of its own, outside the player, serves only to read the number back from
            // the planes.
            texture.SetPixels(frame.Storage, frame.Planes, frame.Width, frame.Height, PixelFormat::Yuv420p,
                              frame.Index);
            numbers.push_back(TestMedia::FrameNumberOf(texture));
        }
        std::vector<std::int64_t> expectedIndices(90);
        std::vector<int> expectedNumbers(90);
        for (int i = 0; i < 90; ++i)
        {
            expectedIndices[static_cast<std::size_t>(i)] = i;
            expectedNumbers[static_cast<std::size_t>(i)] = i;
        }
        // Comparing whole lists catches a repeat, a gap, a wrong order and a missing tail in one
        // check.
        EXPECT_EQ(indices, expectedIndices);
        EXPECT_EQ(numbers, expectedNumbers);
        EXPECT_FALSE(decoder.Status().Failed);
    }
}

// The pictures a playing decoder keeps alive while its pictures are taken as they come, the
// last one held as the screen's texture holds it: one per frame thread, the reference the next
// picture is predicted from, the one finished ahead of the queue, the queue, and the one shown.
// A decoder whose frame threads wait on the feeding thread for their memory keeps about twice
// the threads in flight (4K: 11 MB a picture).
TEST(VideoDecoderPictures, APlayingDecoderKeepsItsThreadsQueueAndShownPictureAlive)
{
    for (int threads : {1, 2, 4})
    {
        SCOPED_TRACE(std::to_string(threads) + " decoder threads");
        VideoRig rig;
        VideoDecoderSettings settings = rig.Player->PreparationSettings();
        settings.Threads = threads;
        settings.FrameQueue = 2;
        // The pool belongs to the whole process, so the peak is reset and the pictures already in
        // use are taken as the baseline.
        PicturePool::Shared().ResetPeak();
        const std::size_t before = PicturePool::Shared().Snapshot().InUse;
        {
            // The decoder and both frames live in this block, so they are gone before the pool is
            // read again below.
            VideoDecoder decoder(TestMedia::CounterClip(), settings, nullptr, nullptr);
            ASSERT_TRUE(decoder.WaitPrepared(std::chrono::seconds(20)));
            VideoFrame shown;
            VideoFrame frame;
            int taken = 0;
            while (decoder.TakeFrameAt(1000.0, false, true, std::chrono::seconds(20), frame) ==
                   FrameTake::NewFrame)
            {
                // Overwriting the held frame gives up the previous one, so the test itself keeps
                // one picture, as a screen would.
                shown = std::move(frame);
                ++taken;
            }
            EXPECT_EQ(taken, 90);
        }
        const PicturePool::Stats stats = PicturePool::Shared().Snapshot();
        // For 4 threads and a queue of 2 the limit is 4 + 2 + 2 + 1 = 9 pictures; for 1 thread it
        // is 6. The 2 stands for the reference and the picture finished ahead of the queue.
        EXPECT_LE(stats.PeakInUse - before, static_cast<std::size_t>(threads + 2 + settings.FrameQueue + 1));
        EXPECT_EQ(stats.InUse, before) << "every picture given back with the decoder";
    }
}

// A decoder opened ahead and handed to the player shows its first picture at once, and the
// next preparation takes it over: PrepareCompleted comes on the next frame (the player counts
// as preparing until then) and the clip plays on from that decoder. One that does not fit the
// clip, or that failed, is dropped and the clip opens as usual; so does one a Stop came after.
TEST(VideoHandOver, APreparedDecoderShowsItsFirstPictureAtOnceAndOthersAreDropped)
{
    enum class Hand
    {
        Prepared,     // its first picture decoded before the hand-over
        StillOpening, // handed over at once; the fixed step waits for it
        OtherFile,
        OtherThreads,
        Failed,
        StoppedBefore, // Stop between the hand-over and Prepare
    };
    struct Case
    {
        const char* Name;
        Hand How;
        std::string Clip;
        // Whether the decoder fits the clip and so puts its first picture on the material within
        // HandOver, before any frame is stepped.
        bool PictureAtHandOver;
    };
    const std::vector<Case> cases = {
        {"prepared", Hand::Prepared, TestMedia::CounterClip(), true},
        {"still opening", Hand::StillOpening, TestMedia::CounterClip(), true},
        {"another file", Hand::OtherFile, TestMedia::CounterClip(), false},
        {"other decoder threads", Hand::OtherThreads, TestMedia::CounterClip(), false},
        {"failed", Hand::Failed, TestMedia::GarbageFile(), false},
        {"stopped before", Hand::StoppedBefore, TestMedia::CounterClip(), true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        VideoRig rig;
        rig.Player->SetClip(VideoClip::FromFile(c.Clip));
        VideoDecoderSettings settings = rig.Player->PreparationSettings();
        settings.HoldAfterFirstFrame = true;
        // One more than the default the player uses, so it differs on any machine.
        if (c.How == Hand::OtherThreads)
            settings.Threads = DefaultDecoderThreads() + 1;
        const std::string path = c.How == Hand::OtherFile ? TestMedia::ShortSilentClip() : c.Clip;
        auto decoder = std::make_unique<VideoDecoder>(path, settings, nullptr, nullptr);
        // The result is not checked, because the garbage file never gets prepared; its decoder is
        // handed over already failed.
        if (c.How != Hand::StillOpening)
            decoder->WaitPrepared(std::chrono::seconds(20));
        rig.Player->HandOver(std::move(decoder));
        // The texture is new, so a version above 0 means a picture was written to it. Comparing
        // the two truth values also catches a picture from a decoder that should have been
        // dropped.
        EXPECT_EQ(rig.Player->Texture()->Version() > 0, c.PictureAtHandOver);
        if (c.PictureAtHandOver)
        {
            EXPECT_EQ(rig.ShownNumber(), 0);
            EXPECT_EQ(rig.Material->GetTexture("_MainTex"), rig.Player->Texture());
        }
        // Stop discards the decoder although its picture was already shown, so that case opens the
        // clip again like the dropped ones.
        const bool takenOver = c.PictureAtHandOver && c.How != Hand::StoppedBefore;
        if (c.How == Hand::StoppedBefore)
            rig.Player->Stop();
        rig.Player->Prepare();
        EXPECT_EQ(rig.Prepared, 0) << "PrepareCompleted never comes within Prepare";
        if (takenOver)
        {
            EXPECT_TRUE(rig.Player->IsPreparing());
            rig.World.Step();
            EXPECT_EQ(rig.Prepared, 1) << "completed on the next frame";
        }
        // The failure of the decoder handed over is not reported by itself. The player opens the
        // file again, and only that attempt raises the error.
        if (c.How == Hand::Failed)
        {
            ASSERT_TRUE(rig.StepUntil([&] { return !rig.Errors.empty(); }));
            rig.World.StepFrames(3);
            EXPECT_EQ(rig.Errors.size(), 1u) << "the failure is reported once, by the player's own open";
            EXPECT_EQ(rig.Prepared, 0);
            continue;
        }
        // Holds already for a decoder taken over; the others wait here for the player's own open.
        ASSERT_TRUE(rig.StepUntil([&] { return rig.Prepared > 0; }));
        rig.World.StepFrames(3);
        EXPECT_EQ(rig.Prepared, 1);
        EXPECT_TRUE(rig.Errors.empty());
        EXPECT_EQ(rig.Player->FrameCount(), 90) << "the clip set is the one prepared";
        rig.Player->Play();
        rig.World.StepSeconds(1.5);
        // 1.5 s at 30 pictures a second is frame 45. The steps before Play do not count.
        EXPECT_EQ(rig.ShownNumber(), 45) << "the clip plays on from the decoder";
    }
}

// Plays the counter clip on the fixed step and returns the picture hash of every frame.
std::vector<std::uint64_t> PlayFixedStep(float step, double seconds, std::vector<std::string>& mismatches)
{
    // A new rig for each run, so that two runs share nothing but the picture pool.
    VideoRig rig(ClockMode::FixedStep, step);
    // The fatal ASSERT macros only work in functions returning void, so a failed preparation is
    // reported as an empty list, which the caller checks for.
    if (!rig.PrepareAndWait(TestMedia::CounterClip()) || rig.Prepared != 1)
        return {};
    rig.Player->Play();
    const double start = rig.World.Clock().Time();
    std::vector<std::uint64_t> hashes;
    // The tolerance keeps a clock that lands a hair short of the end from adding one more step.
    while (rig.World.Clock().Time() - start < seconds - 1e-6)
    {
        rig.World.Step();
        const double t = rig.World.Clock().Time() - start;
        // With a step of 0.1 s the frames are 3, 6, 9 and so on; with 1/60 s they are 0, 1, 1, 2,
        // 2. The addition keeps a product just below a whole number from flooring to the frame
        // before.
        const int expected = static_cast<int>(std::floor(t * 30.0 + 1e-3));
        if (rig.ShownNumber() != expected || rig.Player->Frame() != expected)
            mismatches.push_back("t=" + std::to_string(t) + " shows " + std::to_string(rig.ShownNumber()) +
                                 " wanted " + std::to_string(expected));
        hashes.push_back(TestMedia::PictureHash(*rig.Player->Texture()));
    }
    return hashes;
}

TEST(VideoFixedStep, PictureAtEngineTimeIsTheFrameForThatTime)
{
    VideoRig rig;
    ASSERT_TRUE(rig.PrepareAndWait(TestMedia::CounterClip()));
    rig.Player->Play();
    EXPECT_TRUE(rig.Player->IsPlaying());
    // 90 steps of 1/60 s, and 1.5 s * 30 = frame 45.
    rig.World.StepSeconds(1.5);
    EXPECT_EQ(rig.ShownNumber(), 45);
    EXPECT_EQ(rig.Player->Frame(), 45);
    EXPECT_NEAR(rig.Player->Time(), 1.5, 1e-4);
}

TEST(VideoFixedStep, EveryStepShowsItsFrameAndRunsRepeatExactly)
{
    struct Case
    {
        float Step;
        const char* Name;
    };
    for (const Case& c :
         {Case{1.0f / 60.0f, "60 Hz: each picture twice"}, Case{0.1f, "10 Hz: two of three skipped"}})
    {
        SCOPED_TRACE(c.Name);
        std::vector<std::string> mismatches;
        const auto first = PlayFixedStep(c.Step, 2.5, mismatches);
        // The second run decodes into the picture memory the first gave back, written over
        // and never cleared: every picture must still come out the same.
        const auto reusedBefore = PicturePool::Shared().Snapshot().Reused;
        const auto second = PlayFixedStep(c.Step, 2.5, mismatches);
        // Two failed runs would give equal empty lists, so this has to be checked before the
        // comparison means anything.
        ASSERT_FALSE(first.empty());
        EXPECT_TRUE(mismatches.empty()) << mismatches.front();
        EXPECT_EQ(first, second);
        // Proves that the second run really did get used memory; otherwise the equal hashes would
        // say nothing about stale contents.
        EXPECT_GT(PicturePool::Shared().Snapshot().Reused, reusedBefore);
    }
}

TEST(VideoFixedStep, ClipEndsOnceOrLoops)
{
    {
        VideoRig rig;
        ASSERT_TRUE(rig.PrepareAndWait(TestMedia::ShortSilentClip()));
        rig.Player->Play();
        // The short clip has 20 pictures at 10 a second, so frame 19 is on screen from 1.9 s to
        // the end at 2.0 s. At 1.95 s it is the last picture, yet the clip is still playing.
        rig.World.StepSeconds(1.95);
        EXPECT_TRUE(rig.Player->IsPlaying());
        EXPECT_EQ(rig.ShownNumber(), 19);
        rig.World.StepSeconds(0.5);
        EXPECT_FALSE(rig.Player->IsPlaying());
        EXPECT_EQ(rig.Ends, 1);
        EXPECT_EQ(rig.ShownNumber(), 19) << "the last picture stays";
    }
    {
        VideoRig rig;
        rig.Player->SetLooping(true);
        ASSERT_TRUE(rig.PrepareAndWait(TestMedia::ShortSilentClip()));
        rig.Player->Play();
        // 2.5 s is one full pass of 2.0 s plus 0.5 s, which is frame 5. Passing the loop point
        // raises the same event as an end, once.
        rig.World.StepSeconds(2.5);
        EXPECT_TRUE(rig.Player->IsPlaying());
        EXPECT_EQ(rig.ShownNumber(), 5) << "second time round";
        EXPECT_EQ(rig.Player->Frame(), 5);
        EXPECT_NEAR(rig.Player->Time(), 0.5, 1e-3);
        EXPECT_EQ(rig.Ends, 1);
    }
}

// Frames follow the time played, not the time passed: 0.5 s gives 15, the paused second adds
// nothing, and another 0.5 s gives 30.
TEST(VideoFixedStep, PauseHoldsThePictureAndStopRewinds)
{
    VideoRig rig;
    ASSERT_TRUE(rig.PrepareAndWait(TestMedia::CounterClip()));
    rig.Player->Play();
    rig.World.StepSeconds(0.5);
    rig.Player->Pause();
    EXPECT_FALSE(rig.Player->IsPlaying());
    rig.World.StepSeconds(1.0);
    EXPECT_EQ(rig.ShownNumber(), 15);
    rig.Player->Play();
    rig.World.StepSeconds(0.5);
    EXPECT_EQ(rig.ShownNumber(), 30) << "resumes where it paused";
    rig.Player->Stop();
    // Stop gives up the preparation as well as the position, which is why the next Play prepares a
    // second time.
    EXPECT_FALSE(rig.Player->IsPrepared());
    EXPECT_DOUBLE_EQ(rig.Player->Time(), 0.0);
    rig.Player->Play(); // prepares again and plays from the start
    ASSERT_TRUE(rig.StepUntil([&] { return rig.Player->IsPlaying(); }));
    EXPECT_EQ(rig.Prepared, 2);
    // Counted from the step on which playback began, 0.2 s * 30 gives frame 6, not a continuation
    // from 30.
    rig.World.StepSeconds(0.2);
    EXPECT_EQ(rig.ShownNumber(), 6);
}

TEST(VideoSound, StreamsIntoTheTargetSourceInStepWithThePicture)
{
    std::string error;
    auto loopback = OpenAlAudioBackend::OpenLoopback(error);
    // Without a loopback device there is no mix to examine, so the test is skipped, not failed.
    if (!loopback)
        GTEST_SKIP() << error;
    VideoRig rig(ClockMode::FixedStep, 1.0f / 60.0f, loopback.get());
    // The mix grows as the world steps, so its length serves as the clock for the marks taken
    // below.
    loopback->RenderWith(rig.World);
    ASSERT_TRUE(rig.PrepareAndWait(TestMedia::CounterClip()));
    rig.World.StepFrames(10);
    const auto rate = static_cast<double>(loopback->SampleRate());
    // The samples are interleaved in two channels, so half their number is the count per channel.
    const double playedAt = static_cast<double>(loopback->Captured().size() / 2) / rate;
    rig.Player->Play();
    rig.World.StepSeconds(1.0);
    rig.Player->Pause();
    const double pausedAt = static_cast<double>(loopback->Captured().size() / 2) / rate;
    rig.World.StepSeconds(0.5);

    const auto& mix = loopback->Captured();
    // Root mean square of the first channel between two times in seconds, cut off at the end of
    // the mix. An empty range gives 0.
    auto rmsBetween = [&](double from, double to)
    {
        double sum = 0.0;
        std::size_t n = 0;
        for (auto i = static_cast<std::size_t>(from * rate);
             i < static_cast<std::size_t>(to * rate) && 2 * i < mix.size(); ++i, ++n)
            sum += static_cast<double>(mix[2 * i]) * mix[2 * i];
        return n ? std::sqrt(sum / static_cast<double>(n)) : 0.0;
    };
    EXPECT_LT(rmsBetween(0.0, playedAt), 1e-4) << "silent before Play";
    // The margins of 0.1 s here and 0.05 s below keep the moments of starting and stopping out of
    // the measurement.
    EXPECT_GT(rmsBetween(playedAt + 0.1, pausedAt), 0.05) << "the clip's sine plays";
    EXPECT_LT(rmsBetween(pausedAt + 0.05, pausedAt + 0.45), 1e-4) << "Pause silences it";
    // Count zero crossings: a 440 Hz sine crosses 880 times a second.
    int crossings = 0;
    const auto from = static_cast<std::size_t>((playedAt + 0.2) * rate);
    const auto to = static_cast<std::size_t>((playedAt + 0.7) * rate);
    // Compares each sample with the one before it in the same channel, two places back, hence the
    // start at from + 1. Half a second of 880 crossings a second gives 440, and the tolerance
    // covers the edges of the window.
    for (std::size_t i = from + 1; i < to; ++i)
        crossings += (mix[2 * i - 2] < 0.0f) != (mix[2 * i] < 0.0f);
    EXPECT_NEAR(crossings, 440, 6);
    EXPECT_NEAR(rig.Sound->StreamPosition(), 1.0, 0.05) << "the sound's clock kept up with the picture";
}

TEST(VideoRealTime, PictureFollowsTheSoundClock)
{
    NullAudioBackend audio;
    VideoRig rig(ClockMode::RealTime, 0.0f + 1.0f / 60.0f, &audio);
    ASSERT_TRUE(rig.PrepareAndWait(TestMedia::CounterClip()));
    rig.Player->Play();
    int last = -1;
    bool monotonic = true;
    // The condition also samples the picture, once before each step, so a picture that goes
    // backwards at any point in the wait is noticed.
    ASSERT_TRUE(rig.StepUntil(
        [&]
        {
            const int shown = rig.ShownNumber();
            monotonic = monotonic && shown >= last;
            last = shown;
            return rig.Player->Time() > 0.4;
        }));
    EXPECT_TRUE(monotonic);
    const double clock = rig.Sound->StreamPosition();
    // The sound's position is the reference, not wall time. At 0.4 s it asks for picture 12, and
    // two pictures either way are about 67 ms.
    EXPECT_NEAR(rig.ShownNumber(), clock * 30.0, 2.0);
}

TEST(MediaRegistry, RegistersTheEngineComponents)
{
    // A registry of its own, so the result depends on RegisterMediaComponents alone and not on
    // what other code registered.
    ComponentRegistry registry;
    RegisterMediaComponents(registry);
    for (const char* name : {"AudioSource", "VideoPlayer"})
        EXPECT_NE(registry.Find(name), nullptr) << name;
    const TypeInfo* player = registry.Find("VideoPlayer");
    ASSERT_NE(player, nullptr);
    const FieldInfo* playOnAwake = player->FindField("_playOnAwake");
    ASSERT_NE(playOnAwake, nullptr);
    // Clips do not start by themselves unless the authored data says so.
    EXPECT_FALSE(playOnAwake->Default.AsBool());
    EXPECT_TRUE(player->FindField("_skipOnDrop")->Default.AsBool());
}

} // namespace
