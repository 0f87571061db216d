#include "game/StoryMapProgress.h"

#include "engine/core/Log.h"

#include <nlohmann/json.hpp>

#include <exception>

namespace GameManagers
{

using Engine::Core::Log;

StoryMapProgress::StoryMapProgress(Engine::Settings::ISettingsStore& store) : _store(store)
{
    _reached = Read(ReachedNodesKey);
    _endings = Read(FoundEndingsKey);
    _reachedSet.insert(_reached.begin(), _reached.end());
    _endingsSet.insert(_endings.begin(), _endings.end());
}

std::vector<std::string> StoryMapProgress::Read(const std::string& key) const
{
    if (!_store.HasKey(key))
        return {};
    const std::string text = _store.GetString(key);
    const auto bad = [&key](const std::string& why)
    {
        Log::Error("story map: the stored " + key + " " + why + "; the story map starts it empty");
        return std::vector<std::string>{};
    };
    // An integer under the key reads as "": no list was ever written there by us.
    if (text.empty())
        return bad("is not a list of node names");
    const nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded() || !value.is_array())
        return bad("is not a list of node names");
    std::vector<std::string> names;
    std::set<std::string> seen;
    for (const auto& entry : value)
    {
        if (!entry.is_string())
            return bad("holds an entry that is not a node name");
        std::string name = entry.get<std::string>();
        if (seen.insert(name).second)
            names.push_back(std::move(name));
    }
    return names;
}

bool StoryMapProgress::RecordEntered(const std::string& nodeName, bool isEnding)
{
    bool added = false;
    if (_reachedSet.insert(nodeName).second)
    {
        _reached.push_back(nodeName);
        added = true;
    }
    if (isEnding && _endingsSet.insert(nodeName).second)
    {
        _endings.push_back(nodeName);
        added = true;
    }
    if (added)
        Write();
    return added;
}

void StoryMapProgress::Write()
{
    // Names are bytes from authored content: a name that is not UTF-8 is stored with the
    // replacement character rather than failing the write of every other name.
    const auto text = [](const std::vector<std::string>& names)
    { return nlohmann::json(names).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); };
    try
    {
        _store.WriteTogether(
            [&]
            {
                _store.SetString(ReachedNodesKey, text(_reached));
                _store.SetString(FoundEndingsKey, text(_endings));
            });
    }
    catch (const std::exception& e)
    {
        // The story goes on; what was reached is written again with the next node.
        Log::Error(std::string("story map: cannot store what was reached: ") + e.what());
    }
}

} // namespace GameManagers
