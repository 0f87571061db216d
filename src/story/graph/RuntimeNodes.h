#pragma once
// The runtime story graph the state runner walks: plain node objects, one class per kind.
// Runtime nodes are made from the authored graph by StateGraphGraphNodeFactory, which owns
// them (shared_ptr in its cache). Neighbours are deferred sequences: walking one looks at the
// authored connections as they are at that moment and converts a neighbour the first time
// it is reached. Only a decision node fixes its successors when it is made.
#include "engine/core/Value.h"
#include "story/graph/StateGraph.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace StateMachine
{

class INode;
using NodePtr = std::shared_ptr<INode>;
using NodeList = std::vector<NodePtr>;

// A sequence of nodes that is produced when it is walked. The producer calls the visitor for
// each node in order until the visitor returns false.
class NodeSequence
{
public:
    using Visitor = std::function<bool(const NodePtr&)>;
    using Producer = std::function<void(const Visitor&)>;

    NodeSequence() = default;
    explicit NodeSequence(Producer producer) : _producer(std::move(producer)) {}
    // A sequence over a list fixed now (the decision node's options).
    static NodeSequence Of(std::shared_ptr<const NodeList> list);

    void ForEach(const Visitor& visit) const
    {
        if (_producer)
            _producer(visit);
    }
    // The first node, producing nothing past it; null when empty.
    NodePtr First() const;
    NodeList ToVector() const;
    std::size_t Count() const { return ToVector().size(); }
    bool Empty() const { return First() == nullptr; }

    // Range-for walks a snapshot taken at begin().
    NodeList::const_iterator begin() const
    {
        _snapshot = ToVector();
        return _snapshot.cbegin();
    }
    NodeList::const_iterator end() const { return _snapshot.cend(); }

private:
    Producer _producer;
    mutable NodeList _snapshot;
};

class INode
{
public:
    virtual ~INode() = default;
    virtual const std::string& Name() const = 0;
    virtual NodeSequence Outputs() const = 0;
    virtual NodeSequence Inputs() const = 0;
};

using Engine::Core::AssetRef;

// One filmed scene: a video clip played under a timeline scene.
class TimelineNode : public INode
{
public:
    TimelineNode(NodeSequence inputs, NodeSequence outputs)
        : _inputs(std::move(inputs)), _outputs(std::move(outputs))
    {
    }
    const std::string& Name() const override { return _name; }
    void SetName(std::string name) { _name = std::move(name); }
    NodeSequence Outputs() const override { return _outputs; }
    NodeSequence Inputs() const override { return _inputs; }

    AssetRef TimelineAssetReference;
    AssetRef VideoAssetReference;
    AssetRef EndTexture;
    std::int32_t SavingsValue = 0;
    std::int32_t SavingsDelta = 0;
    std::int32_t MortgageValue = 0;
    bool Checkpoint = false;
    bool EndsWithDecision = false;
    bool EndsWithStaticPhotos = false;
    bool ContinuesToTimelineNode = false;
    ::StateGraph::StateNodeType StateNodeType = ::StateGraph::StateNodeType::MoveNext;
    AssetRef VoiceOver;
    ::StateGraph::Chapter Chapter = ::StateGraph::Chapter::Chapter1;

private:
    std::string _name;
    NodeSequence _inputs;
    NodeSequence _outputs;
};

// A question with answers; answer i leads to Options()[i].
class DecisionNode : public INode
{
public:
    // The outputs are walked once, now, and kept: Outputs and Options are that one list.
    DecisionNode(NodeSequence inputs, const NodeSequence& outputs)
        : _inputs(std::move(inputs)), _options(std::make_shared<const NodeList>(outputs.ToVector()))
    {
    }
    const std::string& Name() const override { return _name; }
    void SetName(std::string name) { _name = std::move(name); }
    NodeSequence Outputs() const override { return NodeSequence::Of(_options); }
    NodeSequence Inputs() const override { return _inputs; }
    const NodeList& Options() const { return *_options; }

    bool DecisionMade = false;
    std::uint8_t Decision = 0;
    std::string Question;
    // The authored answer-text list itself, shared with the authoring node.
    std::shared_ptr<std::vector<std::string>> Questions = std::make_shared<std::vector<std::string>>();
    float Timer = 20.0f;

private:
    std::string _name;
    NodeSequence _inputs;
    std::shared_ptr<const NodeList> _options;
};

// A chapter title card between scenes.
class CutNode : public INode
{
public:
    CutNode(NodeSequence inputs, NodeSequence outputs)
        : _inputs(std::move(inputs)), _outputs(std::move(outputs))
    {
    }
    const std::string& Name() const override { return _name; }
    void SetName(std::string name) { _name = std::move(name); }
    NodeSequence Outputs() const override { return _outputs; }
    NodeSequence Inputs() const override { return _inputs; }

    std::string CutText;
    std::int32_t Timer = 5;
    AssetRef AudioClip;
    bool ReleaseMemory = false;
    ::StateGraph::Chapter Chapter = ::StateGraph::Chapter::Chapter1;
    bool CheckDownloadStatus = false;

private:
    std::string _name;
    NodeSequence _inputs;
    NodeSequence _outputs;
};

// A timed sequence of still photos.
class StaticPhotoNode : public INode
{
public:
    StaticPhotoNode(NodeSequence inputs, NodeSequence outputs)
        : _inputs(std::move(inputs)), _outputs(std::move(outputs))
    {
    }
    const std::string& Name() const override { return _name; }
    void SetName(std::string name) { _name = std::move(name); }
    NodeSequence Outputs() const override { return _outputs; }
    NodeSequence Inputs() const override { return _inputs; }

    // The authored photo list itself, shared with the authoring node.
    std::shared_ptr<std::vector<AssetRef>> PhotoSprites = std::make_shared<std::vector<AssetRef>>();
    float Duration = 20.0f;
    AssetRef BackgroundTexture;
    ::StateGraph::StateNodeType NodeType = ::StateGraph::StateNodeType::MoveNext;
    std::int32_t Savings = 0;
    std::int32_t SavingsDelta = 0;
    float SavingsChangeDelay = 5.0f;

private:
    std::string _name;
    NodeSequence _inputs;
    NodeSequence _outputs;
};

// A point where loaded content is released and the story resumes.
class MemoryReleaseNode : public INode
{
public:
    MemoryReleaseNode(NodeSequence inputs, NodeSequence outputs)
        : _inputs(std::move(inputs)), _outputs(std::move(outputs))
    {
    }
    const std::string& Name() const override { return _name; }
    void SetName(std::string name) { _name = std::move(name); }
    NodeSequence Outputs() const override { return _outputs; }
    NodeSequence Inputs() const override { return _inputs; }

    std::string NextNodeCheckpointName;
    std::string EmptySceneName;

private:
    std::string _name;
    NodeSequence _inputs;
    NodeSequence _outputs;
};

// The kind's simple name ("TimelineNode", ...) for messages; empty for other classes.
std::string_view KindName(const INode& node);

} // namespace StateMachine
