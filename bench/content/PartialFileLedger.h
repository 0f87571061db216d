#pragma once
// The download soak's check on partial files, made after each download ends and before any
// cleanup: a download that ended verified leaves no partial file (nor validator) for its
// digest; one that failed may keep its partial, so a later download resumes from it, until a
// later download of that digest ends verified. Any other partial file is left behind.
#include "engine/assets/ContentCache.h"

#include <set>
#include <string>
#include <vector>

namespace ContentSoak
{

class PartialFileLedger
{
public:
    explicit PartialFileLedger(const Engine::Assets::ContentCache& cache) : _cache(cache) {}

    // The digests of downloads that just ended; counts and names what is left behind.
    void Check(const std::vector<std::string>& succeeded, const std::vector<std::string>& failed)
    {
        for (const std::string& sha : succeeded)
            _kept.erase(sha);
        for (const std::string& sha : failed)
            _kept.insert(sha);
        const std::set<std::string> done(succeeded.begin(), succeeded.end());
        for (const auto& file : _cache.PartialFiles())
        {
            std::string digest = file.filename().string();
            if (digest.size() > 5 && digest.compare(digest.size() - 5, 5, ".etag") == 0)
                digest.resize(digest.size() - 5);
            if (done.count(digest) || !_kept.count(digest))
                Problems.push_back(file.filename().string() + (done.count(digest)
                                                                   ? " (its download ended verified)"
                                                                   : " (no failed download keeps it)"));
        }
    }

    int Leftovers() const { return static_cast<int>(Problems.size()); }
    std::vector<std::string> Problems;

private:
    const Engine::Assets::ContentCache& _cache;
    std::set<std::string> _kept;
};

} // namespace ContentSoak
