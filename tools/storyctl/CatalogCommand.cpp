// `storyctl catalog build FOLDER [-o OUT]`: hashes a content folder and writes its catalog,
// with a progress bar when stderr is a terminal.
#include "engine/assets/CatalogBuilder.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

// The title of the folder's story.json, which the catalog carries for a player that reads the
// story from elsewhere; empty when there is none. The story's own checks are storyctl validate's.
std::string StoryTitleOf(const std::string& folder)
{
    std::ifstream in(folder + "/story.json");
    const nlohmann::json story = nlohmann::json::parse(in, nullptr, false);
    if (story.is_object())
        if (auto title = story.find("title"); title != story.end() && title->is_string())
            return title->get<std::string>();
    return "";
}

namespace
{
void DrawBar(const Engine::Assets::CatalogBuildProgress& p)
{
    const int width = 30;
    double fraction =
        p.BytesTotal == 0 ? 1.0 : static_cast<double>(p.BytesDone) / static_cast<double>(p.BytesTotal);
    int filled = static_cast<int>(fraction * width);
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(width - filled), '.');
    std::string name =
        p.CurrentFile.size() > 40 ? "..." + p.CurrentFile.substr(p.CurrentFile.size() - 37) : p.CurrentFile;
    std::fprintf(stderr, "\r[%s] %3d%% %zu/%zu %-40s", bar.c_str(), static_cast<int>(fraction * 100),
                 p.FilesDone, p.FilesTotal, name.c_str());
    std::fflush(stderr);
}
} // namespace

int RunCatalogBuild(const std::string& folder, const std::string& out, bool progress)
{
    const bool drawBar = progress && ::isatty(STDERR_FILENO);
    Engine::Assets::CatalogProgressCallback callback;
    if (drawBar)
        callback = [](const Engine::Assets::CatalogBuildProgress& p) { DrawBar(p); };
    Engine::Assets::CatalogBuildOptions options;
    options.Title = StoryTitleOf(folder);
    Engine::Assets::CatalogBuildResult result = Engine::Assets::BuildCatalog(folder, options, callback);
    if (drawBar)
        std::fprintf(stderr, "\n");
    if (!result.Ok())
    {
        for (const Engine::Assets::ContentError& e : result.Errors)
            std::fprintf(stderr, "%s\n", e.ToString().c_str());
        std::fprintf(stderr, "catalog not written: %zu error(s)\n", result.Errors.size());
        return 1;
    }
    const std::string target = out.empty() ? folder + "/catalog.json" : out;
    std::string error;
    if (!Engine::Assets::WriteCatalogFile(*result.Value, target, &error))
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::printf("%s: %zu entries\n", target.c_str(), result.Value->Entries().size());
    return 0;
}
