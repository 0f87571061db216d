#pragma once
// Notices when a file of a content folder changes, for `storyplayer --watch`: the graph,
// timelines, scenes and catalog. The media folder the recipe writes is left out; its catalog,
// written last, stands for it.
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace App
{

class ContentWatcher
{
public:
    explicit ContentWatcher(std::filesystem::path folder);

    // The first file (relative to the folder) added, changed or removed since the last look;
    // none when all is as before.
    std::optional<std::string> Poll();

private:
    std::map<std::string, std::filesystem::file_time_type> Snapshot() const;

    std::filesystem::path _folder;
    std::map<std::string, std::filesystem::file_time_type> _seen;
};

} // namespace App
