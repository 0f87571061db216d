/*
 * Runs the processor of memory release nodes against a real asset system and a stepped frame loop.
 * Entering a node starts an unload that finishes in a later frame, so the tests enter, step the
 * world until the state reads Completed, then ask for the successor. The asset system reaches the
 * processor as a service of the world, which lets one test take it away. Leaving the node,
 * destroying the processor and asking to skip are each tried while the unload is still
 * outstanding. The last test gets its processor from the factory instead of the rig.
 */
#include "ContentFixture.h"

#include "content/ContentComponents.h"
#include "content/MemoryReleaseNodeProcessor.h"
#include "engine/core/Log.h"
#include "engine/media/VideoPlayer.h"
#include "engine/settings/MemorySettingsStore.h"
#include "story/state_machine/NodeProcessorFactory.h"
#include "timeline/TimelineVideoPlayer.h"

#include <gtest/gtest.h>

using namespace ContentTests;
using Engine::Core::LogLevel;
using Engine::Core::ScopedLogCapture;
using StateMachine::MemoryReleaseNode;
using StateMachine::MemoryReleaseNodeProcessor;
using StateMachine::NodeProcessorState;

namespace
{

// Every node built here has the same name, so the tests tell nodes apart by pointer. An empty list
// gives a node without a successor.
std::shared_ptr<MemoryReleaseNode> ReleaseNode(StateMachine::NodeList outputs)
{
    auto node = std::make_shared<MemoryReleaseNode>(
        StateMachine::NodeSequence(),
        StateMachine::NodeSequence::Of(std::make_shared<const StateMachine::NodeList>(std::move(outputs))));
    node->SetName("Release");
    return node;
}

struct ReleaseRig
{
    ReleaseRig()
    {
        Engine::Assets::AssetSystemOptions options;
        options.ContentRoot = Content.Root();
        options.LocalOnly = true;
        Assets = std::make_unique<Engine::Assets::AssetSystem>(World, Content.Catalog, options);
        // The processor member is already constructed when this body runs, so it can't have picked
        // up the asset system in its constructor.
        World.SetService<Engine::Assets::AssetSystem>(Assets.get());
    }
    // Runs before any member is destroyed, so the world never keeps a service pointer to a dead
    // asset system.
    ~ReleaseRig() { World.SetService<Engine::Assets::AssetSystem>(nullptr); }

    // A loaded asset nothing references any more: what the memory release sweeps.
    void LoadAndReleaseTimeline()
    {
        // The load takes the one reference and the release returns it, yet the asset stays loaded
        // until something sweeps it. A failed ASSERT here leaves this helper only; the calling
        // test goes on.
        auto load = Assets->LoadAsset("timelines/intro");
        ASSERT_TRUE(StepUntil(World, [&] { return load->IsDone(); }));
        Assets->Release(load->Result());
        ASSERT_TRUE(Assets->IsLoaded("timelines/intro"));
    }
    bool WaitCompleted()
    {
        // False means the time bound of StepUntil passed first, so callers assert the result.
        return StepUntil(World, [&] { return Processor.State() == NodeProcessorState::Completed; });
    }

    // Destruction runs upwards from the last member: the processor goes first, then the asset
    // system, then the world it was built on, and the content folder last.
    ContentFolder Content;
    Engine::Core::World World;
    std::unique_ptr<Engine::Assets::AssetSystem> Assets;
    MemoryReleaseNodeProcessor Processor{nullptr, nullptr, &World};
};

} // namespace

TEST(MemoryReleaseNodeProcessor, UnloadsUnreferencedAssetsThenCompletesWithTheFirstOutput)
{
    ReleaseRig rig;
    rig.LoadAndReleaseTimeline();
    // This reference is kept through the release, so the sweep has one asset to spare beside the
    // one it must unload.
    auto held = rig.Assets->LoadAsset("chapters/one");
    ASSERT_TRUE(StepUntil(rig.World, [&] { return held->IsDone(); }));
    auto next = ReleaseNode({});
    auto other = ReleaseNode({});
    auto node = ReleaseNode({next, other});
    EXPECT_EQ(rig.Processor.State(), NodeProcessorState::Ready);

    ScopedLogCapture log;
    rig.Processor.EnterNode(node);
    EXPECT_EQ(rig.Processor.State(), NodeProcessorState::Processing)
        << "the unloading never completes inside the call";
    EXPECT_TRUE(log.Contains("Memory release", LogLevel::Info));

    ASSERT_TRUE(rig.WaitCompleted());
    EXPECT_FALSE(rig.Assets->IsLoaded("timelines/intro"));
    EXPECT_TRUE(rig.Assets->IsLoaded("chapters/one")) << "a referenced asset stays";
    EXPECT_EQ(rig.Processor.GetNextNode(), next);

    rig.Processor.ExitCurrentNode();
    EXPECT_EQ(rig.Processor.State(), NodeProcessorState::Ready);
    EXPECT_EQ(rig.Processor.GetNextNode(), nullptr) << "no current node, no successor";
}

TEST(MemoryReleaseNodeProcessor, EdgeCases)
{
    struct Case
    {
        const char* Name;
        bool WithOutputs;
        bool SkipDuringUnloading;
    };
    for (const Case& c : {Case{"no outputs", false, false}, Case{"skip request", true, true}})
    {
        SCOPED_TRACE(c.Name);
        ReleaseRig rig;
        auto next = ReleaseNode({});
        // Without outputs the successor after completion is null, which the last check of the loop
        // expects.
        rig.Processor.EnterNode(
            ReleaseNode(c.WithOutputs ? StateMachine::NodeList{next} : StateMachine::NodeList{}));
        if (c.SkipDuringUnloading)
        {
            // No frame has been stepped since the node was entered, so both calls arrive during
            // the unload.
            rig.Processor.SkipNode();
            rig.Processor.ReleaseAssets();
            EXPECT_EQ(rig.Processor.State(), NodeProcessorState::Processing)
                << "a skip does not shorten the release";
        }
        ASSERT_TRUE(rig.WaitCompleted());
        EXPECT_EQ(rig.Processor.GetNextNode(), c.WithOutputs ? next : nullptr);
    }
}

TEST(MemoryReleaseNodeProcessor, BadNodes)
{
    ReleaseRig rig;
    // The pointer's static type matters: a null typed as this node kind throws, while a null of
    // the general node type below is ignored.
    EXPECT_THROW(rig.Processor.EnterNode(std::shared_ptr<MemoryReleaseNode>()),
                 Engine::Core::ArgumentNullException);
    rig.Processor.EnterNode(StateMachine::NodePtr());
    auto timeline = std::make_shared<StateMachine::TimelineNode>(StateMachine::NodeSequence(),
                                                                 StateMachine::NodeSequence());
    rig.Processor.EnterNode(StateMachine::NodePtr(timeline));
    EXPECT_EQ(rig.Processor.State(), NodeProcessorState::Ready)
        << "missing nodes and other kinds are ignored";
}

TEST(MemoryReleaseNodeProcessor, ALateCompletionDoesNotFinishTheNextNode)
{
    ReleaseRig rig;
    rig.Processor.EnterNode(ReleaseNode({}));
    // Left before any frame is stepped, so the completion arrives when there is no current node
    // and must not turn Ready into Completed.
    rig.Processor.ExitCurrentNode();
    ASSERT_TRUE(StepUntil(rig.World, [&] { return rig.Assets->LoadedReferences().empty(); }));
    rig.World.StepFrames(3);
    EXPECT_EQ(rig.Processor.State(), NodeProcessorState::Ready);

    // Gone before its unloading finishes: the completion finds nothing to touch.
    auto gone = std::make_unique<MemoryReleaseNodeProcessor>(nullptr, nullptr, &rig.World);
    gone->EnterNode(ReleaseNode({}));
    gone.reset();
    rig.World.StepFrames(5);
}

TEST(MemoryReleaseNodeProcessor, WithoutAnAssetSystemTheNodeCompletesAtOnce)
{
    ReleaseRig rig;
    // Removed after the rig is built but before the node is entered. With nothing to unload, the
    // state is Completed without stepping a frame, and an error is logged beside the usual
    // message.
    rig.World.SetService<Engine::Assets::AssetSystem>(nullptr);
    ScopedLogCapture log;
    rig.Processor.EnterNode(ReleaseNode({}));
    EXPECT_EQ(rig.Processor.State(), NodeProcessorState::Completed);
    EXPECT_TRUE(log.Contains("Memory release", LogLevel::Info));
    EXPECT_FALSE(log.Lines(LogLevel::Error).empty());
}

TEST(MemoryReleaseNodeProcessor, TheFactoryBuildsItForMemoryReleaseNodes)
{
    ReleaseRig rig;
    Engine::Core::GameObject& object = rig.World.CreateScene("Main").CreateObject("Video");
    auto& engine = object.AddComponent<Engine::Media::VideoPlayer>();
    auto& player = object.AddComponent<Timeline::TimelineVideoPlayer>();
    player.SetEngineVideoPlayer(&engine);
    Engine::Settings::MemorySettingsStore store;
    StateMachine::NodeProcessorFactorySettings settings;
    settings.VideoPlayer = player.SelfHandle();
    settings.SettingsStore = &store;
    StateMachine::NodeProcessorBuilders builders;
    Nardel::Addressables::RegisterContentNodeProcessors(builders);

    StateMachine::NodeProcessorFactory factory(settings, builders);
    StateMachine::INodeProcessor* processor = nullptr;
    auto node = ReleaseNode({});
    ASSERT_TRUE(factory.TryGetNodeProcessor(*node, processor));
    // The factory hands back an interface pointer, so the cast is what proves which processor was
    // built. The rig's own processor takes no part here.
    ASSERT_NE(dynamic_cast<MemoryReleaseNodeProcessor*>(processor), nullptr);

    processor->EnterNode(StateMachine::NodePtr(node));
    ASSERT_TRUE(StepUntil(rig.World, [&] { return processor->State() == NodeProcessorState::Completed; }));
}
