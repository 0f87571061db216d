// cue.sync: one scene played the way the story plays it (loader, video player, timeline node
// processor, timeline manager and controller), on the real-time clock at 60 frames a second,
// with a cue every 0.5 s. At each cue it notes the time of the picture the video shows in that
// frame; it prints the worst |picture time - cue time| in milliseconds and the cue count.
//   bench_cue_sync CLIP [STALL_MS]
// STALL_MS (default 250) is a long frame while the scene loads, as loading a scene gives one:
// the video is prepared during it.
#include "engine/core/Log.h"
#include "engine/core/Material.h"
#include "engine/core/World.h"
#include "engine/media/AudioSource.h"
#include "engine/media/VideoClip.h"
#include "engine/media/VideoPlayer.h"
#include "engine/timeline/TimelineDirector.h"
#include "game/IGameManager.h"
#include "services/IAddressableLoader.h"
#include "story/graph/RuntimeNodes.h"
#include "timeline/TimelineComponents.h"
#include "timeline/TimelineManager.h"
#include "timeline/TimelineNodeProcessor.h"
#include "timeline/TimelineNodeReferencesHandler.h"
#include "timeline/TimelinePlayerController.h"
#include "timeline/TimelineVideoPlayer.h"
#include "timeline/VideoFadeHandler.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace Engine::Core;
using WallClock = std::chrono::steady_clock;

namespace
{

// The scene length also sets the cue count that main expects and, with 30 seconds added, the time
// limit on the run.
constexpr double SceneLength = 10.0;
constexpr double CueEvery = 0.5;

// Measures the picture error at each cue. The markers on the timeline name its Note operation and
// pass their own time, and main reads Worst and Cues once the scene has ended.
struct PictureProbe : Component
{
    static void Describe(TypeSchema<PictureProbe>& s) { s.Operation("Note", &PictureProbe::Note); }
    void Note(float cueTime)
    {
        // With no picture showing or no known frame rate there is nothing to measure. The cue is
        // then left uncounted, so Cues falls short of the expected number and main fails the run
        // instead of printing a flattering result.
        if (!Video || Video->Frame() < 0 || Video->FrameRate() <= 0.0)
            return;
        // This is the time at which the shown picture starts: frame 15 of a 30 fps clip gives 0.5
        // s. A picture near the end of its display period therefore counts as almost one picture
        // period behind, about 33 ms at 30 fps.
        const double picture = static_cast<double>(Video->Frame()) / Video->FrameRate();
        // The absolute value makes a picture that is ahead of the cue count as much as one that is
        // behind.
        Worst = std::max(Worst, std::abs(picture - cueTime));
        ++Cues;
    }
    // Not owned. Main sets it before the first world step.
    Engine::Media::VideoPlayer* Video = nullptr;
    double Worst = 0.0;
    int Cues = 0;
};

// Loads at once and then holds the frame loop up for `stall`, as loading a scene does.
class Loader : public Nardel::Addressables::IAddressableLoader
{
public:
    // Keeps a reference to the video player, which must outlive the loader. The clip path is used
    // for every video load.
    Loader(Timeline::TimelineVideoPlayer& video, std::string clip, std::chrono::milliseconds stall)
        : _video(video), _clip(std::move(clip)), _stall(stall)
    {
    }
    // Ignores the reference it is given and opens the clip from the command line. The old clip is
    // stopped and removed first, for non-video loads too, which end there.
    void LoadReference(const std::string&, bool isVideo) override
    {
        _video.Stop();
        _video.SetClip(nullptr);
        if (!isVideo)
            return;
        _video.SetClip(Engine::Media::VideoClip::FromFile(_clip));
        // Raised before the sleep, so that listeners have heard of the clip when the long frame
        // begins. Sleeping first would put the stall ahead of the preparation it is meant to
        // overlap.
        _videoLoaded.Raise();
        std::this_thread::sleep_for(_stall);
    }
    Event<>& Released() override { return _released; }
    Event<const std::shared_ptr<Engine::Media::VideoClip>&, Timeline::IPlayableDirector*>&
    LoadedTimelineNode() override
    {
        return _loadedTimelineNode;
    }
    // Returns the same member that LoadReference raises, so a handler added here hears of each
    // video load.
    Event<>& VideoLoaded() override { return _videoLoaded; }
    Event<const std::string&, const std::string&>& VideoLoadFailed() override { return _failed; }
    void ReleaseAsset(const std::string&, bool) override {}
    void UnloadTimelineNode(float) override {}
    void LoadChapterReference(StateGraph::Chapter) override {}
    void UnLoadChapterReference() override {}
    void ReleaseAll() override {}

private:
    Timeline::TimelineVideoPlayer& _video;
    std::string _clip;
    std::chrono::milliseconds _stall;
    Event<> _released;
    Event<const std::shared_ptr<Engine::Media::VideoClip>&, Timeline::IPlayableDirector*> _loadedTimelineNode;
    Event<> _videoLoaded;
    Event<const std::string&, const std::string&> _failed;
};

// Stands in for the game's state with fixed answers: three lives, no checkpoint, no audio delay.
// Its events are never raised, and saves or life changes are ignored.
class GameManager : public GameManagers::IGameManager
{
public:
    Event<>& Restart() override { return _restart; }
    Event<const std::string&>& Retry() override { return _retry; }
    Event<std::int32_t>& UpdateLifePoints() override { return _update; }
    float AudioDelay() const override { return 0.0f; }
    std::string GetLatestCheckpoint() const override { return {}; }
    void SaveCheckpoint(const std::string&) override {}
    std::int32_t GetCurrentLifePoints() const override { return 3; }
    void DecreaseLifePoints() override {}
    void ResetPlaythrough() override {}
    bool CanRetry() const override { return true; }
    void GameFinished() override {}
    void SetAudioDelay(float) override {}

private:
    Event<> _restart;
    Event<const std::string&> _retry;
    Event<std::int32_t> _update;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: bench_cue_sync CLIP [STALL_MS]\n");
        return 2;
    }
    const std::string clip = argv[1];
    // Text that is not a number becomes 0 through atoi, which means no stall.
    const std::chrono::milliseconds stall(argc > 2 ? std::atoi(argv[2]) : 250);
    ScopedLogCapture quiet; // the bare scene has no overlays: their error lines are not the point

    Timeline::RegisterTimelineComponents(ComponentRegistry::Instance());
    Engine::Timeline::RegisterTimelineDirectorComponents(ComponentRegistry::Instance());
    ComponentRegistry::Instance().Register<PictureProbe>("PictureProbe");

    World world(ClockMode::RealTime);
    Scene& main = world.CreateScene("Main");
    // One material is shared by the video player, which targets it, and the fade handler.
    auto material = std::make_shared<Material>("Video");
    GameObject& videoObject = main.CreateObject("Video");
    auto* sound = &videoObject.AddComponent<Engine::Media::AudioSource>();
    auto* engine = &videoObject.AddComponent<Engine::Media::VideoPlayer>();
    engine->SetTargetAudioSource(0, sound);
    engine->SetTargetMaterial(material);
    auto* video = &videoObject.AddComponent<Timeline::TimelineVideoPlayer>();
    video->SetEngineVideoPlayer(engine);

    GameObject& overlays = main.CreateObject("Overlays");
    auto* fade = &overlays.AddComponent<Timeline::VideoFadeHandler>();
    fade->SetVideoMaterial(material);
    auto* references = &overlays.AddComponent<Timeline::TimelineNodeReferencesHandler>();
    references->SetVideoFadeHandler(fade);

    GameObject& timelines = main.CreateObject("Timelines");
    GameObject& sceneObject = main.CreateObject("Scene", &timelines);
    auto* director = &sceneObject.AddComponent<Engine::Timeline::TimelineDirector>();
    auto asset = std::make_shared<Engine::Timeline::TimelineAsset>();
    asset->Duration = SceneLength;
    // Cues fall at 0.5, 1.0 and so on up to 9.5, 19 in all. The small margin keeps a cue off the
    // very end of the scene even if another interval's repeated addition lands just below it.
    for (double t = CueEvery; t < SceneLength - 1e-9; t += CueEvery)
    {
        Engine::Timeline::CueMarker cue;
        cue.Time = t;
        cue.Operation = "Note";
        // The marker carries its own time, which reaches Note as cueTime.
        cue.Argument = Value(t);
        asset->Markers.push_back(cue);
    }
    director->SetAsset(asset);
    auto& controller = sceneObject.AddComponent<Timeline::TimelinePlayerController>();
    controller.GetDirector();
    auto* probe = &sceneObject.AddComponent<PictureProbe>();
    probe->Video = engine;
    auto* manager = &timelines.AddComponent<Timeline::TimelineManager>();
    manager->SetTimelineDirectors({director});

    // Declared before the processor that holds its address, so it is destroyed after it.
    Loader loader(*video, clip, stall);
    auto game = std::make_shared<GameManager>();
    Timeline::TimelineNodeProcessor processor(video, &loader, game, nullptr, nullptr, references, manager);
    processor.SetWorld(&world);

    auto node = std::make_shared<StateMachine::TimelineNode>(StateMachine::NodeSequence(),
                                                             StateMachine::NodeSequence());
    node->SetName("Scene");
    node->VideoAssetReference = {"video/scene"};
    node->StateNodeType = StateGraph::StateNodeType::MoveNext;

    // A few frames first, so the clock runs as it does in the player.
    const auto frame = std::chrono::nanoseconds(16'666'667);
    // Each wake-up time is the previous one plus a frame, not now plus a frame, so time spent in
    // Step does not add up as drift.
    auto next = WallClock::now();
    for (int i = 0; i < 10; ++i)
    {
        world.Step();
        next += frame;
        std::this_thread::sleep_until(next);
    }
    processor.EnterNode(node);
    // Ends a scene that never completes: 40 seconds after entering the node the loop gives up, and
    // the check below reports it.
    const auto deadline = WallClock::now() + std::chrono::seconds(static_cast<int>(SceneLength) + 30);
    // Restarts the pacing from now. Otherwise time spent in EnterNode would leave the schedule
    // behind, and the next frames would run without sleeping to catch up: 15 of them for 250 ms.
    next = WallClock::now();
    while (processor.State() != StateMachine::NodeProcessorState::Completed && WallClock::now() < deadline)
    {
        world.Step();
        next += frame;
        std::this_thread::sleep_until(next);
    }
    // 10 / 0.5 is 20, less the one at the scene's end, which gets no marker: 19. Rounding guards
    // against a quotient just under a whole number.
    const int expected = static_cast<int>(std::lround(SceneLength / CueEvery)) - 1;
    // A repeated cue fails the run just as a missed one does. Nothing goes to stdout then, so no
    // figure can be taken from a broken run.
    if (processor.State() != StateMachine::NodeProcessorState::Completed || probe->Cues != expected)
    {
        std::fprintf(stderr, "bench_cue_sync: the scene did not play through (%d of %d cues)\n", probe->Cues,
                     expected);
        return 1;
    }
    // Seconds become milliseconds here, followed by the cue count.
    std::printf("%.2f %d\n", probe->Worst * 1000.0, probe->Cues);
    return 0;
}
