// A losing scene whose end still is loaded on demand, under the real playthrough driver and
// content loader: the still is asked for during the start delay (the node the story starts at
// comes next), the scene's VideoLoaded waits while its load is held up on the asset worker,
// and comes, with the still in, once it arrives; when the run has ended the still goes back.
// Driven by fixed frame steps; the held-up load is a gate on the worker, not a sleep.
#include "ContentFixture.h"

#include "content/AddressableAsyncLoader.h"
#include "content/ContentComponents.h"
#include "content/PictureLookahead.h"
#include "engine/assets/AssetDecoders.h"
#include "engine/media/VideoPlayer.h"
#include "engine/settings/MemorySettingsStore.h"
#include "story/graph/GraphFixtures.h"
#include "story/state_machine/StateRunnerMono.h"
#include "timeline/TimelineVideoPlayer.h"

#include <gtest/gtest.h>

#include <future>

using namespace ContentTests;
using Nardel::Addressables::AddressableAsyncLoader;
using Nardel::Addressables::ClipLookaheadSettings;
using Nardel::Addressables::PictureLookahead;
using StateMachine::NodeProcessorState;

namespace
{

const std::string Clip = "videos/a";
const std::string Still = "texture/still";

// A 1x1 RGBA PNG.
const std::string OnePixelPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08"
    "\x06\x00\x00\x00\x1f\x15\xc4\x89\x00\x00\x00\x0d\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\xf0\x1f\x00"
    "\x05\x00\x01\xff\x89\x99\x3d\x1d\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    70);

// Asks the loader for the scene's clip and notes whether the still was in when it was announced.
class SceneProcessor final : public StateMachine::NodeProcessor<StateMachine::TimelineNode>
{
public:
    SceneProcessor(AddressableAsyncLoader& loader, PictureLookahead& pictures) : _pictures(pictures)
    {
        loader.VideoLoaded().Subscribe(
            [this]
            {
                ++Announced;
                StillInWhenAnnounced = _pictures.Find(Still) != nullptr;
                SetState(NodeProcessorState::Completed);
            });
        _loader = &loader;
    }
    StateMachine::NodePtr GetNextNode() override { return nullptr; }
    int Announced = 0;
    bool StillInWhenAnnounced = false;

private:
    void OnEnter(StateMachine::TimelineNode& node) override
    {
        SetState(NodeProcessorState::Processing);
        _loader->LoadReference(node.VideoAssetReference.Reference, true);
    }
    AddressableAsyncLoader* _loader = nullptr;
    PictureLookahead& _pictures;
};

struct ScenePictures : ::testing::Test
{
    ScenePictures()
    {
        fs::create_directories(Dir.Path() / "videos");
        fs::copy_file(TestMedia::ShortSilentClip(), Dir.Path() / "videos/a.mp4");
        WriteText(Dir.Path() / "texture/still.png", OnePixelPng);
        auto built = Engine::Assets::BuildCatalog(Dir.Path().string());
        if (!built.Ok())
            throw std::runtime_error("the test catalog could not be built");
        Engine::Assets::AssetSystemOptions options;
        options.ContentRoot = Dir.Path().string();
        options.LocalOnly = true;
        Assets = std::make_unique<Engine::Assets::AssetSystem>(World, std::move(*built.Value), options);
        Engine::Assets::AssetDecoder decoder =
            Engine::Assets::DefaultDecoder(Engine::Assets::AssetType::Texture);
        decoder.Decode = [decode = decoder.Decode, gate = Gate](const Engine::Assets::DecodeInput& input)
        {
            gate.wait();
            return decode(input);
        };
        Assets->RegisterAssetType(Engine::Assets::AssetType::Texture, decoder);
        World.SetService<Engine::Assets::AssetSystem>(Assets.get());
        Pictures.SetAssetSystem(Assets.get());
        World.SetService<PictureLookahead>(&Pictures);
        Lookahead.Enabled = false; // the clips' lookahead has tests of its own
        World.SetService<ClipLookaheadSettings>(&Lookahead);
        World.SetService<Engine::Settings::ISettingsStore>(&Store);

        auto& ending = GraphFixtures::Add<StateGraphNodes::TimelineNode>(*Graph, "Ending");
        ending.SetNodeType(StateGraph::StateNodeType::End);
        ending.SetVideo(Engine::Core::AssetRef{Clip});
        ending.SetEndTexture(Engine::Core::AssetRef{Still});
        Graph->SetStartNode(&ending);
        Builders.Add<StateMachine::TimelineNode>(
            [this](StateMachine::NodeProcessorFactorySettings&)
            {
                Processor = std::make_shared<SceneProcessor>(*Loader, Pictures);
                return Processor;
            });
        World.SetService<StateMachine::NodeProcessorBuilders>(&Builders);

        Engine::Core::Scene& scene = World.CreateScene("Main");
        Engine::Core::Scene::AwakeBatch batch(scene);
        Engine::Core::GameObject& video = scene.CreateObject("Video");
        Engine = &video.AddComponent<Engine::Media::VideoPlayer>();
        Engine->SetAudioOutputMode(Engine::Media::VideoAudioOutputMode::None);
        Player = &video.AddComponent<Timeline::TimelineVideoPlayer>();
        Player->SetEngineVideoPlayer(Engine);
        Loader = &video.AddComponent<AddressableAsyncLoader>();
        Loader->SetVideoPlayer(Player);
        Loader->SetEngineVideoPlayer(Engine);
        Driver = &scene.CreateObject("Story").AddComponent<StateMachine::StateRunnerMono>(
            Graph, StateMachine::NodeProcessorFactorySettings{});
        Scene = &scene;
    }
    ~ScenePictures() override
    {
        Open();
        if (Scene)
            World.UnloadScene(*Scene);
        Pictures.ReleaseAll();
        World.SetService<Engine::Assets::AssetSystem>(nullptr);
    }
    void Open()
    {
        if (!_opened)
            _open.set_value();
        _opened = true;
    }
    std::string Current() const
    {
        auto node = Driver->Runner() ? Driver->Runner()->CurrentNode() : nullptr;
        return node ? node->Name() : "";
    }

    TempDir Dir;
    Engine::Core::World World{Engine::Core::ClockMode::FixedStep, 1.0f / 60.0f};
    std::promise<void> _open;
    std::shared_future<void> Gate = _open.get_future().share();
    bool _opened = false;
    std::unique_ptr<Engine::Assets::AssetSystem> Assets;
    PictureLookahead Pictures;
    ClipLookaheadSettings Lookahead;
    Engine::Settings::MemorySettingsStore Store;
    std::shared_ptr<StateGraph::StateGraph> Graph = std::make_shared<StateGraph::StateGraph>();
    StateMachine::NodeProcessorBuilders Builders;
    std::shared_ptr<SceneProcessor> Processor;
    Engine::Core::Scene* Scene = nullptr;
    Engine::Media::VideoPlayer* Engine = nullptr;
    Timeline::TimelineVideoPlayer* Player = nullptr;
    AddressableAsyncLoader* Loader = nullptr;
    StateMachine::StateRunnerMono* Driver = nullptr;
};

TEST_F(ScenePictures, ASceneWhoseStillIsLateHearsOfItsClipOnceTheStillIsIn)
{
    // The start delay: the still of the node the story starts at is asked for, not needed yet.
    World.Step();
    World.Step();
    EXPECT_TRUE(Pictures.IsLoading(Still));
    EXPECT_FALSE(Pictures.NeededPending());
    for (int frame = 0; frame < 60 && Current().empty(); ++frame)
        World.Step();
    ASSERT_EQ(Current(), "Ending");
    ASSERT_TRUE(Processor);
    EXPECT_TRUE(Pictures.NeededPending()) << "the current node's now";

    // The clip loads; the scene is not told while its still is held up on the worker.
    ASSERT_TRUE(StepUntil(World, [&] { return Loader->HeldClip() != nullptr; }));
    for (int frame = 0; frame < 30; ++frame)
        World.Step();
    EXPECT_EQ(Processor->Announced, 0);
    EXPECT_TRUE(Loader->IsLoadingVideo()) << "the load counts as running till the still is in";

    Open();
    ASSERT_TRUE(StepUntil(World, [&] { return Processor->Announced > 0; }));
    EXPECT_EQ(Processor->Announced, 1);
    EXPECT_TRUE(Processor->StillInWhenAnnounced);
    EXPECT_FALSE(Loader->IsLoadingVideo());
    EXPECT_EQ(Assets->ReferenceCount(Still), 1);

    // The ending completes and the run ends: nothing comes next, the still goes back.
    ASSERT_TRUE(StepUntil(World, [&] { return Current().empty(); }));
    World.Step();
    EXPECT_EQ(Assets->ReferenceCount(Still), 0);
    EXPECT_TRUE(Pictures.Held().empty());
}

} // namespace
