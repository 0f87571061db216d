// The second content loader over a real asset system and scene manager: a video and the
// timeline content placed from an object template are announced as one pair, whichever
// arrives first; the unload steps give back every video and placed instance.
#include "ContentFixture.h"
#include "content/AddressablesManager.h"
#include "content/ContentComponents.h"
#include "engine/core/Log.h"
#include "engine/media/VideoClip.h"
#include "engine/media/VideoPlayer.h"
#include "engine/scene/SceneManager.h"
#include "engine/timeline/TimelineDirector.h"
#include "engine/ui/UiComponents.h"
#include "timeline/PlayableDirector.h"

#include <gtest/gtest.h>

using namespace ContentTests;
using Nardel::Addressables::AddressablesManager;

namespace
{

// The smallest template that can complete a pair: one object with the director component the
// manager looks for once the content is placed.
const char* Director =
    R"({"name": "T", "objects": [{"name": "Root", "components": [{"type": "TimelineDirector"}]}]})";

// Builds a content folder, a catalog, an asset system and a scene manager around one
// AddressablesManager, and records each announced pair of clip and director.
struct ManagerScene
{
    ManagerScene()
    {
        const fs::path root = Dir.Path();
        fs::create_directories(root / "videos");
        fs::copy_file(TestMedia::ShortSilentClip(), root / "videos/a.mp4");
        fs::copy_file(TestMedia::CounterClip(), root / "videos/b.mp4");
        for (const char* name : {"one", "two", "three"})
            WriteText(root / "timelines" / (std::string(name) + ".template.json"), Director);
        // The catalog is made from what lies in the folder, so the clips and templates have to be
        // written before this call.
        auto built = Engine::Assets::BuildCatalog(root.string());
        EXPECT_TRUE(built.Ok());
        // The template names its component by type, so the types must be registered before the
        // first template is placed.
        auto& registry = Engine::Core::ComponentRegistry::Instance();
        Engine::Timeline::RegisterTimelineDirectorComponents(registry);
        Engine::Ui::RegisterUiComponents(registry);
        Nardel::Addressables::RegisterContentComponents(registry);
        Engine::Assets::AssetSystemOptions options;
        options.ContentRoot = root.string();
        options.LocalOnly = true;
        Assets = std::make_unique<Engine::Assets::AssetSystem>(World, *built.Value, options);
        World.SetService<Engine::Assets::AssetSystem>(Assets.get());
        Engine::Scene::RegisterSceneAssetTypes(*Assets, registry);
        // The scene manager keeps using the asset system it is given, so Scenes is declared after
        // Assets and is destroyed before it.
        Scenes = std::make_unique<Engine::Scene::SceneManager>(World, Assets.get());
        World.SetService<Engine::Scene::SceneManager>(Scenes.get());
        Scene = &World.CreateScene("Main");
        auto& object = Scene->CreateObject("Loader");
        Player = &object.AddComponent<Engine::Media::VideoPlayer>();
        Player->SetAudioOutputMode(Engine::Media::VideoAudioOutputMode::None);
        Manager = &object.AddComponent<AddressablesManager>();
        // Set through the reflected field and with a handle, the way authored data would connect
        // it; the manager is given no player in any other way here.
        Manager->Type()->FindField("_videoPlayer")->Set(*Manager, Engine::Core::Value(Player->SelfHandle()));
        Manager->LoadedTimelineNode().Subscribe(
            [this](const std::shared_ptr<Engine::Media::VideoClip>& clip,
                   ::Timeline::IPlayableDirector* director) {
                Pairs.push_back({clip, director});
            });
    }
    // The scene goes first, while both services are still installed, because its manager may have
    // videos and placed content to return.
    ~ManagerScene()
    {
        World.UnloadScene(*Scene);
        World.SetService<Engine::Scene::SceneManager>(nullptr);
        World.SetService<Engine::Assets::AssetSystem>(nullptr);
    }
    // Waits for the asset system, not for the manager. Tests step a few more frames where the
    // manager still has to act on the arrival, and must check the result, which is false when the
    // wait runs out.
    bool Loaded(const std::string& reference)
    {
        return StepUntil(World, [&] { return Assets->IsLoaded(reference); });
    }

    // The clip is shared and stays alive in the record. The director is a plain pointer into
    // placed content, so it must not be followed once that content is unloaded.
    struct Pair
    {
        std::shared_ptr<Engine::Media::VideoClip> Clip;
        ::Timeline::IPlayableDirector* Director;
    };
    TempDir Dir;
    Engine::Core::World World;
    std::unique_ptr<Engine::Assets::AssetSystem> Assets;
    std::unique_ptr<Engine::Scene::SceneManager> Scenes;
    Engine::Core::Scene* Scene = nullptr;
    Engine::Media::VideoPlayer* Player = nullptr;
    AddressablesManager* Manager = nullptr;
    std::vector<Pair> Pairs;
};

TEST(AddressablesManager, AVideoBeforeItsTimelineIsAnnouncedOnlyWithThePlacedDirector)
{
    ManagerScene s;
    s.Manager->LoadReference("videos/a", true);
    ASSERT_TRUE(s.Loaded("videos/a"));
    // Gives the manager time to announce the clip by mistake, so that the empty list means
    // something.
    s.World.StepFrames(3);
    EXPECT_TRUE(s.Pairs.empty()) << "no director yet";
    ASSERT_NE(s.Manager->CurrentVideoClip(), nullptr);

    s.Manager->LoadReference("timelines/one", false);
    ASSERT_TRUE(StepUntil(s.World, [&] { return !s.Pairs.empty(); }));
    ASSERT_EQ(s.Pairs.size(), 1u);
    EXPECT_NE(s.Pairs[0].Clip, nullptr);
    ASSERT_NE(s.Pairs[0].Director, nullptr);
    EXPECT_EQ(s.Manager->CurrentVideoClip(), nullptr) << "both are cleared once announced";
    EXPECT_FALSE(s.Manager->HasCurrentDirector());
    // Clearing the current director ends the pairing but does not remove the content: the placed
    // instance stays until it is unloaded.
    EXPECT_EQ(s.Scenes->InstanceCount(), 1u);
}

TEST(AddressablesManager, TheLaterOfTwoVideosIsTheOneAnnouncedAndRepeatsLoadOnce)
{
    ManagerScene s;
    s.Manager->LoadReference("videos/a", true);
    ASSERT_TRUE(s.Loaded("videos/a"));
    // Keeping this pointer also keeps the first clip alive, so the second cannot turn up at the
    // same address and the comparison below holds.
    auto first = s.Manager->CurrentVideoClip();
    s.Manager->LoadReference("videos/b", true);
    // Sent while the first request for videos/b may still be open, so the repeat has to be
    // recognised by its reference and not by a finished load.
    s.Manager->LoadReference("videos/b", true);
    ASSERT_TRUE(s.Loaded("videos/b"));
    s.World.StepFrames(2);
    EXPECT_EQ(s.Assets->ReferenceCount("videos/b"), 1) << "a reference already requested is not loaded again";
    auto second = s.Manager->CurrentVideoClip();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    s.Manager->LoadReference("timelines/one", false);
    ASSERT_TRUE(StepUntil(s.World, [&] { return !s.Pairs.empty(); }));
    // The pair must carry videos/b, the clip that was current when the director arrived, although
    // videos/a was loaded first.
    EXPECT_EQ(s.Pairs[0].Clip, second);
}

TEST(AddressablesManager, UnloadingGivesBackEveryVideoAndEveryPlacedInstance)
{
    ManagerScene s;
    // Here the timelines come first and the video last, the reverse of the first test; the arrival
    // of the clip completes the pair.
    for (const char* t : {"timelines/one", "timelines/two", "timelines/three"})
        s.Manager->LoadReference(t, false);
    ASSERT_TRUE(StepUntil(s.World, [&] { return s.Scenes->InstanceCount() == 3; }));
    s.Manager->LoadReference("videos/a", true);
    ASSERT_TRUE(StepUntil(s.World, [&] { return !s.Pairs.empty(); }));
    // Placed content is counted apart from the current pair, so instances whose director was not
    // announced can still be found and removed.
    EXPECT_EQ(s.Manager->PlacedContent(), 3u);

    s.Manager->UnloadTimelineNode(0.5f);
    // Five frames are well short of the half second. The 0.5 seconds stepped next come on top of
    // them and carry the total past the delay.
    s.World.StepFrames(5);
    EXPECT_EQ(s.Manager->PlacedContent(), 3u) << "not before the delay";
    s.World.StepSeconds(0.5);
    EXPECT_EQ(s.Manager->PlacedContent(), 0u);
    EXPECT_EQ(s.Scenes->InstanceCount(), 0u);
    EXPECT_EQ(s.Manager->VideoLoads(), 0u);
    EXPECT_EQ(s.Assets->ReferenceCount("videos/a"), 0);
    EXPECT_EQ(s.Player->Clip(), nullptr);
    // The timeline content's own loads are kept: a later scene may place them again.
    EXPECT_EQ(s.Manager->TimelineLoads(), 3u);

    Engine::Core::ScopedLogCapture log;
    // The video has gone back already, so there is nothing left to count and the log line alone
    // shows that the request was carried out.
    s.Manager->ReleaseAsset("videos/a", true);
    EXPECT_TRUE(log.Contains("releasing assets"));
}

TEST(AddressablesManager, AVideoStillLoadingWhenUnloadedIsGivenBackAsItLands)
{
    ManagerScene s;
    s.Manager->LoadReference("videos/a", true);
    s.Manager->UnloadTimelineInternal(); // the load completes in a later frame
    // Unloading did not stop the load: the asset still arrives, and the two frames after it let
    // the manager hand the reference back.
    ASSERT_TRUE(s.Loaded("videos/a"));
    s.World.StepFrames(2);
    EXPECT_EQ(s.Assets->ReferenceCount("videos/a"), 0);
    EXPECT_EQ(s.Manager->CurrentVideoClip(), nullptr);
    EXPECT_EQ(s.Manager->VideoLoads(), 0u);
}

TEST(AddressablesManager, TheDownloadPanelFollowsTheOperationAndHidesWhenItIsDone)
{
    ManagerScene s;
    // Kept outside the block below because the test goes on using these objects after the batch
    // has closed.
    Engine::Core::GameObject* panelObject = nullptr;
    Engine::Ui::Slider* barPointer = nullptr;
    AddressablesManager* managerPointer = nullptr;
    {
        // Waking the new objects is put off until this scope ends. The second manager then has
        // both fields set when it wakes and can hide the panel at that point.
        Engine::Core::Scene::AwakeBatch batch(*s.Scene);
        panelObject = &s.Scene->CreateObject("Panel");
        barPointer = &panelObject->AddComponent<Engine::Ui::Slider>();
        managerPointer = &s.Scene->CreateObject("Second").AddComponent<AddressablesManager>();
        // Display and progress point at the same slider, so hiding the display switches off the
        // object that carries it, which is the panel checked below.
        managerPointer->Type()
            ->FindField("_downloadDisplay")
            ->Set(*managerPointer, Engine::Core::Value(barPointer->SelfHandle()));
        managerPointer->Type()
            ->FindField("_downloadProgress")
            ->Set(*managerPointer, Engine::Core::Value(barPointer->SelfHandle()));
    }
    auto& panel = *panelObject;
    auto& bar = *barPointer;
    auto& manager = *managerPointer;
    EXPECT_FALSE(panel.ActiveSelf()) << "hidden from the start";
    // Without an operation the panel is just shown; the call with one, further down, also ties
    // hiding it to the end of that download.
    manager.ShowDownloadStatus();
    EXPECT_TRUE(panel.ActiveSelf());
    bar.SetValue(0.5f);
    auto download = s.Assets->DownloadDependencies("videos");
    manager.ShowDownloadStatus(download);
    ASSERT_TRUE(StepUntil(s.World, [&] { return !panel.ActiveSelf(); }));
    // Checked after the panel has gone, to show that it was not hidden while the operation was
    // still running.
    EXPECT_TRUE(download->IsDone());
}

} // namespace
