/*
 * Plays a story graph without screens or waiting, prints each step and returns 0 only when the
 * final ending is reached. A StateRunner moves through the nodes with processors that complete
 * each node as it is entered, and all of them share one Walk with the queued answers, the entry
 * count and any failure. Checkpoints and endings go to the game manager, whose signals only set
 * flags. The loop in Simulate updates the runner, looks for failures first and, once a run has
 * stopped, uses those flags to retry, restart or finish.
 */
#include "Simulate.h"

#include "engine/core/Log.h"
#include "engine/settings/MemorySettingsStore.h"
#include "story/graph/GraphNodeFactory.h"
#include "story/state_machine/NodeProcessorFactory.h"
#include "story/state_machine/StateRunner.h"

#include <deque>

namespace StoryCtl
{

using namespace ::StateMachine;
using ::StateGraph::StateNodeType;

namespace
{

// What the walk shares with its processors.
struct Walk
{
    std::ostream& Out;
    // Not owned. It is null until the processor factory has been constructed, and must be set
    // before the runner starts because the processors use it unchecked.
    GameManagers::GameManager* Game = nullptr;
    // Answers still to give, front first. They are not refilled after a lost life, so a retry goes
    // on with the next one; once they run out, decisions take answer 0.
    std::deque<int> Choices;
    // Counts over the whole walk and is not reset by a retry or restart, so MaxEntries also stops
    // a story that keeps losing lives.
    int Entries = 0;
    int MaxEntries = 0;
    bool OverBound = false; // a node past MaxEntries was about to be entered
    // Set by a processor when an answer does not exist. Simulate checks it after each update and
    // ends the walk with 1.
    std::string Failure;
};

// Completes every node at once and takes the first output, as the scene, title card, photo
// and memory-release processors do.
template <class T> class InstantProcessor : public NodeProcessor<T>
{
public:
    explicit InstantProcessor(Walk& walk) : _walk(walk) {}

    // Node belongs to a base class that depends on T, so it must be reached through this.
    NodePtr GetNextNode() override { return this->Node ? this->Node->Outputs().First() : nullptr; }

protected:
    void OnEnter(T& node) override
    {
        // Tested before counting: with MaxEntries 2, two nodes are entered and the third only sets
        // OverBound, without an enter line or its Entered step.
        if (_walk.Entries >= _walk.MaxEntries)
        {
            // Not entered: the walk stops at its bound.
            _walk.OverBound = true;
            this->SetState(NodeProcessorState::Completed);
            return;
        }
        ++_walk.Entries;
        _walk.Out << "enter " << node.Name() << " " << KindName(node) << "\n";
        this->SetState(NodeProcessorState::Completed);
        Entered(node);
    }
    // Runs after the enter line is printed and only for counted nodes. Derived processors put the
    // effects of a node here.
    virtual void Entered(T&) {}
    Walk& _walk;
};

class TimelineProcessor final : public InstantProcessor<TimelineNode>
{
public:
    using InstantProcessor::InstantProcessor;

protected:
    void Entered(TimelineNode& node) override
    {
        if (node.Checkpoint)
        {
            _walk.Game->SaveCheckpoint(node.Name());
            _walk.Out << "checkpoint " << node.Name() << "\n";
        }
    }
    // Leaving an ending is what costs the life or finishes the game.
    void OnExit(TimelineNode& node) override
    {
        // The game manager's answer to these calls arrives through the signals Simulate subscribes
        // to, which decide how the walk goes on.
        if (node.StateNodeType == StateNodeType::End)
            _walk.Game->DecreaseLifePoints();
        else if (node.StateNodeType == StateNodeType::Finish)
            _walk.Game->GameFinished();
    }
};

class PhotoProcessor final : public InstantProcessor<StaticPhotoNode>
{
public:
    using InstantProcessor::InstantProcessor;

protected:
    // A losing photo ending takes the life when its sequence ends, before the runner leaves it.
    void Entered(StaticPhotoNode& node) override
    {
        if (node.NodeType == StateNodeType::End)
            _walk.Game->DecreaseLifePoints();
    }
};

class DecisionProcessor final : public InstantProcessor<DecisionNode>
{
public:
    using InstantProcessor::InstantProcessor;

    NodePtr GetNextNode() override
    {
        if (!Node)
            return nullptr;
        // Entered leaves Decision untouched when it records a failure, so the index is checked
        // again before it is used.
        if (Node->Decision >= Node->Options().size())
            throw Engine::Core::ArgumentOutOfRangeException("index");
        return Node->Options()[Node->Decision];
    }

protected:
    void Entered(DecisionNode& node) override
    {
        int choice = 0;
        if (!_walk.Choices.empty())
        {
            choice = _walk.Choices.front();
            _walk.Choices.pop_front();
        }
        const auto count = node.Options().size();
        // Valid answers run from 0 to count - 1: with two options, answer 2 is a failure. With no
        // options even the default answer 0 fails.
        if (choice < 0 || static_cast<std::size_t>(choice) >= count)
        {
            _walk.Failure = "decision " + node.Name() + " has " + std::to_string(count) +
                            " connected answers; answer " + std::to_string(choice) + " does not exist";
            return;
        }
        node.Decision = static_cast<std::uint8_t>(choice);
        node.DecisionMade = true;
        _walk.Out << "answer " << choice << "\n";
    }
};

} // namespace

int Simulate(std::shared_ptr<::StateGraph::StateGraph> graph, const SimulateOptions& options,
             std::ostream& out, std::ostream& err)
{
    // Progress is kept in memory for this call only, so a simulation does not change a player's
    // saved game.
    Engine::Settings::MemorySettingsStore store;
    // Either option writes both keys. A checkpoint alone comes with 3 lives, and lives alone come
    // with an empty checkpoint, which startAt takes as the start node.
    if (options.Lives || options.Checkpoint)
    {
        store.SetInt("LIVES", options.Lives.value_or(3));
        store.SetString("CHECKPOINT", options.Checkpoint.value_or(""));
    }

    Walk walk{out, nullptr, {}, 0, options.MaxEntries, false, {}};
    walk.Choices.assign(options.Choices.begin(), options.Choices.end());

    // The builders and their processors hold references to walk. It is declared before them and
    // the runner, so it is destroyed after them.
    NodeProcessorBuilders builders;
    builders.Add<TimelineNode>([&](auto&) { return std::make_shared<TimelineProcessor>(walk); });
    builders.Add<DecisionNode>([&](auto&) { return std::make_shared<DecisionProcessor>(walk); });
    builders.Add<CutNode>([&](auto&) { return std::make_shared<InstantProcessor<CutNode>>(walk); });
    builders.Add<MemoryReleaseNode>([&](auto&)
                                    { return std::make_shared<InstantProcessor<MemoryReleaseNode>>(walk); });
    builders.Add<StaticPhotoNode>([&](auto&) { return std::make_shared<PhotoProcessor>(walk); });

    StateGraphGraphNodeFactory nodes(graph);
    NodeProcessorFactorySettings settings;
    settings.SettingsStore = &store;
    NodeProcessorFactory processors(settings, builders);
    walk.Game = settings.GameManager.get();
    StateRunner runner(processors);

    // The driver's answers to the game manager, without the screens' delays: the next run
    // starts as soon as the current one has ended.
    enum class Next
    {
        None,
        Retry,
        Reset,
    };
    // The handlers only note what to do next. The loop acts on it once the runner has stopped, so
    // the runner is not started again from inside its own update.
    Next next = Next::None;
    std::string retryAt;
    bool finished = false;
    walk.Game->Retry().Subscribe(
        [&](const std::string& checkpoint)
        {
            out << "life lost " << walk.Game->GetCurrentLifePoints() << "\n";
            next = Next::Retry;
            retryAt = checkpoint;
        });
    walk.Game->Restart().Subscribe(
        [&]
        {
            out << "life lost " << walk.Game->GetCurrentLifePoints() << "\n";
            next = Next::Reset;
        });
    walk.Game->Finished().Subscribe([&] { finished = true; });

    // An empty name means the start node. An unknown name is reported and gives null, with no
    // fallback to the start, and the callers then return 1.
    auto startAt = [&](const std::string& name) -> NodePtr
    {
        if (name.empty())
        {
            auto first = nodes.GetFirstNode();
            if (!first)
                err << "storyctl: the graph has no start node\n";
            return first;
        }
        auto node = nodes.GetNode(name);
        if (!node)
            err << "storyctl: " << name << " node not found\n";
        return node;
    };

    try
    {
        NodePtr first = startAt(walk.Game->GetLatestCheckpoint());
        if (!first)
            return 1;
        runner.Start(first);
        std::string lastNode;
        // Each node takes a few updates (enter, collect, switch); the bound is on entries.
        while (true)
        {
            runner.Update();
            // Remembered because the runner may have no current node once the run is over, and the
            // messages below still name the last one.
            if (runner.CurrentNode())
                lastNode = runner.CurrentNode()->Name();
            // Failure and bound are tested before IsProcessing, so a walk stopped by either is not
            // taken for a run that ended by itself.
            if (!walk.Failure.empty())
            {
                err << "storyctl: " << walk.Failure << "\n";
                return 1;
            }
            if (walk.OverBound)
            {
                err << "storyctl: the walk entered " << walk.Entries
                    << " nodes without reaching the final ending; the story loops (the last node was "
                    << lastNode << ")\n";
                return 1;
            }
            if (runner.IsProcessing())
                continue;
            // The run has ended.
            if (finished)
            {
                out << "finished\n";
                return 0;
            }
            if (next == Next::Retry)
            {
                // Cleared before the new run starts; otherwise a later run that stops without an
                // ending would be retried again.
                next = Next::None;
                NodePtr at = startAt(retryAt);
                if (!at)
                    return 1;
                out << "retry " << at->Name() << "\n";
                runner.Start(at);
                continue;
            }
            if (next == Next::Reset)
            {
                next = Next::None;
                // The stored progress is cleared before the story begins again at its start node.
                // The entry count and the remaining answers carry on.
                walk.Game->ResetStoredProgress();
                out << "restart\n";
                NodePtr at = startAt("");
                if (!at)
                    return 1;
                runner.Start(at);
                continue;
            }
            // No signal came, so the run stopped at a node that leads nowhere and is no ending.
            err << "storyctl: the run stopped after " << lastNode
                << " without an ending (no connected output)\n";
            return 1;
        }
    }
    catch (const std::exception& e)
    {
        // Exceptions from the runner and processors, such as the one for a bad answer index,
        // become a message and exit code 1.
        err << "storyctl: " << e.what() << "\n";
        return 1;
    }
}

} // namespace StoryCtl
