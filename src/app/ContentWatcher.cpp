/*
 * Finds changes in a folder tree by comparing a fresh map of relative paths and write times with
 * the one stored by the constructor or the last poll.
 */
#include "app/ContentWatcher.h"

#include <system_error>

namespace App
{

namespace fs = std::filesystem;

// Snapshot() reads _folder, so the class must keep _folder declared before _seen.
ContentWatcher::ContentWatcher(fs::path folder) : _folder(std::move(folder)), _seen(Snapshot()) {}

std::map<std::string, fs::file_time_type> ContentWatcher::Snapshot() const
{
    std::map<std::string, fs::file_time_type> files;
    std::error_code ec;
    fs::recursive_directory_iterator it(_folder, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    {
        const std::string name = it->path().lexically_relative(_folder).generic_string();
        if (it->is_directory(ec))
        {
            // Names are relative to the folder, so only these two at its top are skipped;
            // scenes/generated would still be walked.
            if (name == "generated" || name == "generated.tmp")
                it.disable_recursion_pending();
            continue;
        }
        const auto time = it->last_write_time(ec);
        if (!ec)
            files.emplace(name, time);
        ec.clear();
    }
    return files;
}

std::optional<std::string> ContentWatcher::Poll()
{
    auto now = Snapshot();
    std::optional<std::string> changed;
    for (auto& [name, time] : now)
    {
        auto it = _seen.find(name);
        if (it == _seen.end() || it->second != time)
        {
            changed = name;
            break;
        }
    }
    if (!changed)
        for (auto& [name, time] : _seen)
            if (!now.count(name))
            {
                changed = name;
                break;
            }
    // Replaces the baseline even after a break: of three files changed between two polls, one is
    // returned and the other two count as already seen.
    _seen = std::move(now);
    return changed;
}

} // namespace App
