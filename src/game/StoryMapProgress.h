#pragma once
// What the player has seen of the story across all playthroughs: every node entered and
// every ending reached, in the order first met. Kept in the stored settings under keys of
// their own, so a new game, a retry or a reset of the checkpoint and lives leaves them be.
//
// Each key holds a JSON array of node names. A value that is not one (another program's
// value, an integer, a torn edit) is logged once and read as empty; the next node entered
// writes a good list over it. Names the story no longer has stay stored: an updated story
// must not cost the player what was found in the earlier one.
#include "engine/settings/ISettingsStore.h"

#include <set>
#include <string>
#include <vector>

namespace GameManagers
{

class StoryMapProgress
{
public:
    inline static const std::string ReachedNodesKey = "ReachedNodes";
    inline static const std::string FoundEndingsKey = "FoundEndings";

    // Reads both lists now. The store must outlive this object.
    explicit StoryMapProgress(Engine::Settings::ISettingsStore& store);

    // Adds a node entered (and, for an ending, the ending) when it is new, both lists in one
    // write. A write the store refuses is logged; the names stay in memory and go with the
    // next write. Returns true when something new was added.
    bool RecordEntered(const std::string& nodeName, bool isEnding);

    const std::vector<std::string>& ReachedNodes() const { return _reached; }
    const std::vector<std::string>& FoundEndings() const { return _endings; }
    bool HasReached(const std::string& nodeName) const { return _reachedSet.count(nodeName) > 0; }
    bool HasFound(const std::string& endingName) const { return _endingsSet.count(endingName) > 0; }

private:
    std::vector<std::string> Read(const std::string& key) const;
    void Write();

    Engine::Settings::ISettingsStore& _store;
    std::vector<std::string> _reached;
    std::vector<std::string> _endings;
    std::set<std::string> _reachedSet;
    std::set<std::string> _endingsSet;
};

} // namespace GameManagers
