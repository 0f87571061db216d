// The download soak's leftover count must be able to fail: it is taken after each download,
// before any cleanup, and tells a partial a failed download keeps from one left behind.
#include "../bench/content/PartialFileLedger.h"

#include "engine/assets/AssetTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace
{
namespace fs = std::filesystem;
using AssetTests::TempDir;
using Engine::Assets::ContentCache;

const std::string A(64, 'a');
const std::string B(64, 'b');

void Leave(const ContentCache& cache, const std::string& sha, bool validator = false)
{
    fs::create_directories(cache.PartialPath(sha).parent_path());
    std::ofstream(cache.PartialPath(sha)) << "part";
    if (validator)
        std::ofstream(cache.ValidatorPath(sha)) << "\"v1\"";
}

TEST(PartialFileLedger, CountsPartialsLeftBehindButNotThoseAFailedDownloadKeeps)
{
    struct Step
    {
        std::vector<std::string> Succeeded, Failed;
        std::vector<std::string> PartialsNow; // digests with a partial file after the step
        int Leftovers;                        // counted so far
    };
    struct Case
    {
        const char* Name;
        std::vector<Step> Steps;
    };
    const Case cases[] = {
        {"clean success", {{{A}, {}, {}, 0}}},
        {"success leaves its partial", {{{A}, {}, {A}, 1}}},
        {"failure keeps its partial", {{{}, {A}, {A}, 0}}},
        {"a later success must take the kept partial", {{{}, {A}, {A}, 0}, {{A}, {}, {A}, 1}}},
        {"a later success resumes and clears it", {{{}, {A}, {A}, 0}, {{A}, {}, {}, 0}}},
        {"a partial nobody keeps", {{{A}, {}, {B}, 1}}},
        {"two downloads, one failed", {{{A}, {B}, {B}, 0}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        TempDir dir;
        ContentCache cache(dir.Path() / "cache");
        ContentSoak::PartialFileLedger ledger(cache);
        for (const Step& step : c.Steps)
        {
            for (const std::string& sha : {A, B})
                cache.RemovePartial(sha);
            for (const std::string& sha : step.PartialsNow)
                Leave(cache, sha, true);
            ledger.Check(step.Succeeded, step.Failed);
        }
        // A validator is a partial file too: a leftover pair counts twice, so compare with
        // what each case leaves (one partial with its validator per leftover digest).
        EXPECT_EQ(ledger.Leftovers(), c.Steps.back().Leftovers * 2)
            << testing::PrintToString(ledger.Problems);
    }
}

} // namespace
