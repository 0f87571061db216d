/*
 * Holds what an author sets on each kind of story node: private fields with defaults, read through
 * getters and written through setters that store the value as given, without checks. DecisionNode
 * derives straight from Node while the other kinds derive from StateNode, so a cast to StateNode
 * finds a role on all but decisions. Answer and photo lists sit behind shared pointers and are
 * edited in place, so whoever shares a list sees the edit. KindName gives the kind's text name,
 * which the story map also copies into its nodes.
 */
#pragma once
// The five authored node kinds with their fields and defaults. Asset fields are content
// references (AssetRef, empty for none) resolved through the content catalog when played.
#include "engine/core/Value.h"
#include "story/graph/StateGraph.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace StateGraphNodes
{

using Engine::Core::AssetRef;
using StringList = std::vector<std::string>;
using AssetList = std::vector<AssetRef>;

// One filmed scene.
class TimelineNode : public StateGraph::StateNode
{
public:
    using StateNode::StateNode;

    // Has the same name as the enum, so inside this class the type must be written
    // StateGraph::Chapter. There is no unset state: the story map takes whatever is here, even the
    // default, as the scene's own chapter and never lets the scene inherit one.
    StateGraph::Chapter Chapter() const { return _chapter; }
    const AssetRef& Timeline() const { return _timelineAssetReference; }
    const AssetRef& Video() const { return _videoAssetReference; }
    const AssetRef& EndTexture() const { return _endTexture; }
    std::int32_t SavingsValue() const { return _savingsValue; }
    std::int32_t SavingsDelta() const { return _savingsDelta; }
    std::int32_t MortgageValue() const { return _mortgageValue; }
    bool IsCheckpoint() const { return _isCheckpoint; }
    bool EndsWithDecision() const { return _endsWithDecision; }
    bool EndsWithStaticPhotos() const { return _endsWithStaticPhotos; }
    bool ContinuesToTimelineNode() const { return _continuesToTimelineNode; }
    const AssetRef& VoiceOver() const { return _voiceOver; }

    void SetChapter(StateGraph::Chapter value) { _chapter = value; }
    // Taken by value and moved in, as in the other string, list and reference setters, so a caller
    // passing a temporary pays for no copy.
    void SetTimeline(AssetRef value) { _timelineAssetReference = std::move(value); }
    void SetVideo(AssetRef value) { _videoAssetReference = std::move(value); }
    void SetEndTexture(AssetRef value) { _endTexture = std::move(value); }
    // Value and delta are stored separately. Setting one neither adjusts the other nor computes a
    // total.
    void SetSavingsValue(std::int32_t value) { _savingsValue = value; }
    void SetSavingsDelta(std::int32_t value) { _savingsDelta = value; }
    void SetMortgageValue(std::int32_t value) { _mortgageValue = value; }
    void SetIsCheckpoint(bool value) { _isCheckpoint = value; }
    void SetEndsWithDecision(bool value) { _endsWithDecision = value; }
    void SetEndsWithStaticPhotos(bool value) { _endsWithStaticPhotos = value; }
    void SetContinuesToTimelineNode(bool value) { _continuesToTimelineNode = value; }
    void SetVoiceOver(AssetRef value) { _voiceOver = std::move(value); }

    // Editor command: forget the timeline reference.
    void ClearTimelineReferences() { _timelineAssetReference = {}; }

private:
    StateGraph::Chapter _chapter = StateGraph::Chapter::Chapter1;
    AssetRef _timelineAssetReference;
    AssetRef _videoAssetReference;
    AssetRef _endTexture;
    // Zero is also a value an author can set, so these numbers alone cannot tell "not filled in"
    // from "set to zero".
    std::int32_t _savingsValue = 0;
    std::int32_t _savingsDelta = 0;
    std::int32_t _mortgageValue = 0;
    // The flags are independent of each other: setting one does not clear another, so code that
    // reads them has to expect combinations.
    bool _isCheckpoint = false;
    bool _endsWithDecision = false;
    bool _endsWithStaticPhotos = false;
    bool _continuesToTimelineNode = false;
    AssetRef _voiceOver;
};

// A question with answers. Not a StateNode: it has no role.
class DecisionNode : public StateGraph::Node
{
public:
    static constexpr std::string_view EnterPortName = "Enter";

    // Declared here instead of inheriting Node's constructors as the other kinds do, because
    // _enter has no initializer and must point at a port before Enter() is called.
    explicit DecisionNode(std::string name = {});

    // Dereferences _enter without a test, relying on the constructor having set it. A const node
    // still gives out a port that can be changed, since const does not reach through the pointer.
    StateGraph::NodePort& Enter() const { return *_enter; }
    const std::string& Question() const { return _question; }
    // The answer texts, one per answer; the runtime node shares this list object.
    const std::shared_ptr<StringList>& Questions() const { return _questions; }
    float DecisionTimer() const { return _decisionTimer; }

    void SetQuestion(std::string value) { _question = std::move(value); }
    // Assigns into the existing vector and leaves the pointer alone. Putting a new vector in its
    // place would leave earlier holders of the pointer with the old answers. References to single
    // answers taken before the call must not be used after it.
    void SetQuestions(StringList value) { *_questions = std::move(value); }
    void SetDecisionTimer(float value) { _decisionTimer = value; }

private:
    StateGraph::NodePort* _enter;
    std::string _question;
    // Created together with the node, so SetQuestions can write through it at once, and a decision
    // without answers has an empty list, not a null pointer.
    std::shared_ptr<StringList> _questions = std::make_shared<StringList>();
    float _decisionTimer = 20.0f;
};

// A chapter title card.
class CutNode : public StateGraph::StateNode
{
public:
    using StateNode::StateNode;

    std::int32_t Time() const { return _time; }
    // Free text that is not derived from Time(); changing one leaves the other as it was. The
    // story map shows it as the card's title when the node has no title of its own.
    const std::string& TimeString() const { return _timeString; }
    const AssetRef& AudioClip() const { return _audioClip; }
    bool ReleaseMemory() const { return _releaseMemory; }
    bool CheckDownloadStatus() const { return _checkDownloadStatus; }
    // As with a timeline node, this is always the card's own chapter on the story map, Chapter1 if
    // never set.
    StateGraph::Chapter Chapter() const { return _chapter; }

    void SetTime(std::int32_t value) { _time = value; }
    void SetTimeString(std::string value) { _timeString = std::move(value); }
    void SetAudioClip(AssetRef value) { _audioClip = std::move(value); }
    void SetReleaseMemory(bool value) { _releaseMemory = value; }
    void SetCheckDownloadStatus(bool value) { _checkDownloadStatus = value; }
    void SetChapter(StateGraph::Chapter value) { _chapter = value; }

private:
    std::int32_t _time = 5;
    std::string _timeString;
    AssetRef _audioClip;
    bool _releaseMemory = false;
    bool _checkDownloadStatus = false;
    StateGraph::Chapter _chapter = StateGraph::Chapter::Chapter1;
};

// A timed photo sequence.
class StaticPhotoNode : public StateGraph::StateNode
{
public:
    using StateNode::StateNode;

    // The photos; the runtime node shares this list object.
    const std::shared_ptr<AssetList>& PhotoSprites() const { return _photoSprites; }
    float Duration() const { return _duration; }
    const AssetRef& BackgroundTexture() const { return _backgroundTexture; }
    std::int32_t Savings() const { return _savings; }
    std::int32_t SavingsDelta() const { return _savingsDelta; }
    float SavingsChangeDelay() const { return _savingsChangeDelay; }

    // Fills the shared vector in place for the same reason as SetQuestions: holders of the pointer
    // keep seeing the current photos.
    void SetPhotoSprites(AssetList value) { *_photoSprites = std::move(value); }
    void SetDuration(float value) { _duration = value; }
    void SetBackgroundTexture(AssetRef value) { _backgroundTexture = std::move(value); }
    void SetSavings(std::int32_t value) { _savings = value; }
    void SetSavingsDelta(std::int32_t value) { _savingsDelta = value; }
    void SetSavingsChangeDelay(float value) { _savingsChangeDelay = value; }

private:
    std::shared_ptr<AssetList> _photoSprites = std::make_shared<AssetList>();
    float _duration = 20.0f;
    AssetRef _backgroundTexture;
    std::int32_t _savings = 0;
    std::int32_t _savingsDelta = 0;
    // Set independently of _duration. The defaults put 5 inside 20, but no setter compares the
    // two, so shortening the duration does not shorten this delay.
    float _savingsChangeDelay = 5.0f;
};

// A memory-release point.
class MemoryReleaseNode : public StateGraph::StateNode
{
public:
    using StateNode::StateNode;

    // Both names are plain strings, not AssetRefs, and stay empty until set. This node stores no
    // chapter, so on the story map it takes one from a node that leads to it.
    const std::string& NextNodeCheckpointName() const { return _nextNodeCheckpointName; }
    const std::string& EmptySceneName() const { return _emptySceneName; }
    void SetNextNodeCheckpointName(std::string value) { _nextNodeCheckpointName = std::move(value); }
    void SetEmptySceneName(std::string value) { _emptySceneName = std::move(value); }

private:
    std::string _nextNodeCheckpointName;
    std::string _emptySceneName;
};

// The kind name as the graph file writes it ("TimelineNode", ...); empty for other kinds.
std::string_view KindName(const StateGraph::Node& node);

} // namespace StateGraphNodes
