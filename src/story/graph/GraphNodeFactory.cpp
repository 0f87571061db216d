/*
 * Turns authored nodes into runtime nodes on demand. Lookups by pointer, by name and for the start
 * node all end in Shared::Get, which answers from the cache or calls Convert. Convert gives each
 * runtime node two deferred neighbour sequences, and enumerating one calls Get again for the nodes
 * behind the ports, so the graph is converted as it is walked. Decisions are the exception,
 * resolving their outputs while being built, which is why a list of decisions in progress guards
 * against endless recursion.
 */
#include "story/graph/GraphNodeFactory.h"

#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "story/graph/StateGraphNodes.h"

#include <algorithm>
#include <vector>

namespace StateMachine
{

namespace Authoring = ::StateGraphNodes;
using ::StateGraph::Node;
using ::StateGraph::NodePort;

// The cache owns runtime nodes, and those own sequences that refer back here. A strong reference
// in the sequences would close that ring and keep all of it alive after the factory is gone.
struct StateGraphGraphNodeFactory::Shared
{
    struct Entry
    {
        std::uint64_t Serial;
        NodePtr Runtime;
    };

    explicit Shared(::StateGraph::StateGraph* graph) : Graph(graph)
    {
        // Sized once for the whole graph, so a long walk never pays for rehashing.
        if (Graph)
            Cache.reserve(Graph->Nodes().size());
    }

    ::StateGraph::StateGraph* Graph;
    // Keyed by address, which can be reused after a node is removed, so an entry counts only while
    // its Serial equals the node's.
    std::unordered_map<const Node*, Entry> Cache;
    // Decisions being converted right now: their outputs are resolved eagerly, so meeting
    // one again means decisions connected to each other in a loop.
    std::vector<const Node*> ConvertingDecisions;
    // Name -> first node of that name in list order, rebuilt when the graph changes.
    std::unordered_map<std::string, const Node*> NameIndex;
    // The largest size_t stands for "not built yet", so the first lookup by name fills the index.
    std::size_t NameIndexRevision = static_cast<std::size_t>(-1);

    // Looks the pointer up in the graph without reading through it, so it has to come before any
    // use of node-> on a pointer kept from earlier.
    bool IsLive(const Node* node) const { return node && Graph && Graph->Contains(node); }

    NodePtr Get(const Node* node, const std::shared_ptr<Shared>& self);
    NodePtr Convert(const Node& node, const std::shared_ptr<Shared>& self);
    const Node* FindByName(const std::string& name);
};

namespace
{

// Walks one side's ports each time the sequence is enumerated, converting the node behind
// each port's first connection; unconnected ports give nothing.
NodeSequence Neighbours(std::weak_ptr<StateGraphGraphNodeFactory::Shared> weak, const Node* node,
                        ::StateGraph::PortDirection direction)
{
    // Nothing is resolved here. The ports are read at each enumeration, so a later walk sees edits
    // made to the graph since the last one.
    return NodeSequence(
        [weak, node, direction](const NodeSequence::Visitor& visit)
        {
            // Once the factory is gone the lock fails and the sequence is simply empty.
            auto shared = weak.lock();
            if (!shared || !shared->IsLive(node))
                return;
            // Copy the port list: a visitor may edit the node's ports while we walk.
            std::vector<NodePort*> ports =
                direction == ::StateGraph::PortDirection::Input ? node->Inputs() : node->Outputs();
            for (NodePort* port : ports)
            {
                // Tested again on each turn because the visitor, or a conversion it set off, may
                // have removed the node. That ends the whole walk, whereas an unconnected port is
                // just skipped.
                if (!shared->IsLive(node) || !port)
                    return;
                Node* far = port->ConnectedNode();
                if (!far)
                    continue;
                // Two ports leading to the same node yield the same runtime object twice, as
                // nothing here filters repeats.
                NodePtr converted = shared->Get(far, shared);
                if (!converted)
                    continue;
                // A visitor that returns false stops the walk, and the nodes behind the remaining
                // ports are not converted.
                if (!visit(converted))
                    return;
            }
        });
}

} // namespace

// Requests for runtime nodes should come through here and not go to Convert directly, since this
// is where identity is kept. If Convert throws, nothing is stored for this node and the next
// request tries again.
NodePtr StateGraphGraphNodeFactory::Shared::Get(const Node* node, const std::shared_ptr<Shared>& self)
{
    if (!IsLive(node))
        return nullptr;
    if (auto it = Cache.find(node); it != Cache.end())
    {
        if (it->second.Serial == node->Serial())
            return it->second.Runtime;
        Cache.erase(it); // a new node at the address of a removed one
    }
    NodePtr runtime = Convert(*node, self);
    // A decision's eager outputs may have reached this node already (through other kinds);
    // the first conversion stored wins so identity holds.
    auto [it, inserted] = Cache.try_emplace(node, Entry{node->Serial(), runtime});
    // Returns the stored object, which may not be the one just built: if the conversion came back
    // round to this node, try_emplace inserted nothing and the local copy is dropped.
    return it->second.Runtime;
}

// Builds a fresh runtime node on each call and leaves caching to Get. The self argument is there
// to make the weak reference that the sequences carry.
NodePtr StateGraphGraphNodeFactory::Shared::Convert(const Node& node, const std::shared_ptr<Shared>& self)
{
    std::weak_ptr<Shared> weak = self;
    // The reference capture is fine because both lambdas are called before Convert returns. The
    // sequence itself copies the weak pointer and the node's address.
    auto inputs = [&] { return Neighbours(weak, &node, ::StateGraph::PortDirection::Input); };
    auto outputs = [&] { return Neighbours(weak, &node, ::StateGraph::PortDirection::Output); };

    if (auto* timeline = dynamic_cast<const Authoring::TimelineNode*>(&node))
    {
        auto runtime = std::make_shared<TimelineNode>(inputs(), outputs());
        runtime->SetName(timeline->Name());
        runtime->TimelineAssetReference = timeline->Timeline();
        runtime->VideoAssetReference = timeline->Video();
        runtime->Checkpoint = timeline->IsCheckpoint();
        runtime->StateNodeType = timeline->NodeType();
        runtime->SavingsValue = timeline->SavingsValue();
        runtime->SavingsDelta = timeline->SavingsDelta();
        runtime->MortgageValue = timeline->MortgageValue();
        runtime->EndTexture = timeline->EndTexture();
        runtime->EndsWithDecision = timeline->EndsWithDecision();
        runtime->VoiceOver = timeline->VoiceOver();
        runtime->EndsWithStaticPhotos = timeline->EndsWithStaticPhotos();
        runtime->ContinuesToTimelineNode = timeline->ContinuesToTimelineNode();
        runtime->Chapter = timeline->Chapter();
        return runtime;
    }
    if (auto* decision = dynamic_cast<const Authoring::DecisionNode*>(&node))
    {
        // The decision being built isn't in the cache yet, so the cache can't stop a loop, but
        // this list can. With [X, A, B] in progress and A met again, the text starts at A's first
        // position and reads "A -> B -> A", leaving out X, which leads into the loop but isn't
        // part of it.
        if (std::find(ConvertingDecisions.begin(), ConvertingDecisions.end(), &node) !=
            ConvertingDecisions.end())
        {
            std::string cycle;
            auto from = std::find(ConvertingDecisions.begin(), ConvertingDecisions.end(), &node);
            for (auto it = from; it != ConvertingDecisions.end(); ++it)
                cycle += (*it)->Name() + " -> ";
            throw Engine::Core::ArgumentException(
                "Decision nodes connected to each other form a cycle: " + cycle + node.Name());
        }
        ConvertingDecisions.push_back(&node);
        // Pops on an exception as well. Otherwise a failed conversion would leave its node on the
        // list, and the next request for it would report a cycle that isn't there.
        struct Pop
        {
            std::vector<const Node*>& List;
            ~Pop() { List.pop_back(); }
        } pop{ConvertingDecisions};
        // Has to follow the push above, because construction walks the outputs and can re-enter
        // Convert for other decisions.
        auto runtime = std::make_shared<DecisionNode>(inputs(), outputs());
        runtime->SetName(decision->Name());
        runtime->Question = decision->Question();
        runtime->Questions = decision->Questions();
        runtime->Timer = decision->DecisionTimer();
        return runtime;
    }
    if (auto* cut = dynamic_cast<const Authoring::CutNode*>(&node))
    {
        auto runtime = std::make_shared<CutNode>(inputs(), outputs());
        runtime->SetName(cut->Name());
        runtime->CutText = cut->TimeString();
        runtime->Timer = cut->Time();
        runtime->AudioClip = cut->AudioClip();
        runtime->ReleaseMemory = cut->ReleaseMemory();
        runtime->Chapter = cut->Chapter();
        runtime->CheckDownloadStatus = cut->CheckDownloadStatus();
        return runtime;
    }
    if (auto* photo = dynamic_cast<const Authoring::StaticPhotoNode*>(&node))
    {
        auto runtime = std::make_shared<StaticPhotoNode>(inputs(), outputs());
        runtime->SetName(photo->Name());
        runtime->Duration = photo->Duration();
        runtime->PhotoSprites = photo->PhotoSprites();
        runtime->BackgroundTexture = photo->BackgroundTexture();
        runtime->Savings = photo->Savings();
        runtime->SavingsDelta = photo->SavingsDelta();
        runtime->SavingsChangeDelay = photo->SavingsChangeDelay();
        runtime->NodeType = photo->NodeType();
        return runtime;
    }
    if (auto* release = dynamic_cast<const Authoring::MemoryReleaseNode*>(&node))
    {
        auto runtime = std::make_shared<MemoryReleaseNode>(inputs(), outputs());
        // Carries the authoring name too, so logs and tools can name the node.
        runtime->SetName(release->Name());
        runtime->NextNodeCheckpointName = release->NextNodeCheckpointName();
        runtime->EmptySceneName = release->EmptySceneName();
        return runtime;
    }
    throw Engine::Core::ArgumentException("Unknown node type");
}

// Returns the authoring node, not a runtime one. The index holds raw pointers, so a graph change
// that left Revision() the same would leave stale entries behind.
const Node* StateGraphGraphNodeFactory::Shared::FindByName(const std::string& name)
{
    if (!Graph)
        return nullptr;
    if (NameIndexRevision != Graph->Revision())
    {
        NameIndex.clear();
        NameIndex.reserve(Graph->Nodes().size());
        for (auto& node : Graph->Nodes())
            NameIndex.try_emplace(node->Name(), node.get()); // keeps the first of each name
        NameIndexRevision = Graph->Revision();
    }
    auto it = NameIndex.find(name);
    return it == NameIndex.end() ? nullptr : it->second;
}

// StateGraph is declared before _shared in the class and is therefore initialised first. That lets
// the second initialiser read the member, as graph has been moved from by then; swapping the
// declarations would break this. A null graph is accepted, and lookups then return null.
StateGraphGraphNodeFactory::StateGraphGraphNodeFactory(std::shared_ptr<::StateGraph::StateGraph> graph)
    : StateGraph(std::move(graph)), _shared(std::make_shared<Shared>(StateGraph.get()))
{
}

StateGraphGraphNodeFactory::~StateGraphGraphNodeFactory() = default;

NodePtr StateGraphGraphNodeFactory::GetNode(const ::StateGraph::Node* value)
{
    return _shared->Get(value, _shared);
}

NodePtr StateGraphGraphNodeFactory::GetFirstNode()
{
    // Covers a factory made without a graph; a graph with no start node passes null on to Get,
    // which returns null.
    if (!StateGraph)
        return nullptr;
    return GetNode(StateGraph->StartNode());
}

NodePtr StateGraphGraphNodeFactory::GetNode(const std::string& nodeName)
{
    if (const Node* node = _shared->FindByName(nodeName))
        return GetNode(node);
    Engine::Core::Log::Error(nodeName + " node not found");
    return nullptr;
}

// May count nodes that have left the graph, since an entry is dropped only when a new node at the
// same address is requested.
std::size_t StateGraphGraphNodeFactory::CachedCount() const
{
    return _shared->Cache.size();
}

} // namespace StateMachine
