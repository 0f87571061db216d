// `storyctl publish CONTENT OUT`: writes a published story, a static folder any web server or
// CDN can serve: OUT/catalog.json with relative addresses and, for each asset, its bytes under
// OUT/objects/<first two hex digits>/<sha256>. A file's name is its digest, so a changed asset
// gets a new name and a cache in front of the server never hands out a stale copy under the
// old one; publishing again into the same folder copies only what is new.
#include "engine/assets/CatalogBuilder.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

std::string StoryTitleOf(const std::string& folder); // CatalogCommand.cpp

namespace
{
bool Inside(const fs::path& child, const fs::path& parent)
{
    auto c = child.begin();
    for (auto p = parent.begin(); p != parent.end(); ++p, ++c)
        if (c == child.end() || *p != *c)
            return false;
    return true;
}
} // namespace

int RunPublish(const std::string& content, const std::string& out)
{
    std::error_code ec;
    const fs::path source = fs::weakly_canonical(content, ec);
    const fs::path target = fs::weakly_canonical(out, ec);
    // A folder published into the content would be hashed into the next catalog.
    if (Inside(target, source) || Inside(source, target))
    {
        std::fprintf(stderr, "storyctl publish: %s and %s must not contain each other\n", content.c_str(),
                     out.c_str());
        return 2;
    }
    Engine::Assets::CatalogBuildOptions options;
    options.Title = StoryTitleOf(source.string());
    Engine::Assets::CatalogBuildResult built = Engine::Assets::BuildCatalog(source.string(), options);
    if (!built.Ok())
    {
        for (const Engine::Assets::ContentError& e : built.Errors)
            std::fprintf(stderr, "%s\n", e.ToString().c_str());
        std::fprintf(stderr, "nothing published: %zu error(s)\n", built.Errors.size());
        return 1;
    }
    std::vector<Engine::Assets::CatalogEntry> entries = built.Value->Entries();
    std::size_t copied = 0;
    std::uintmax_t bytes = 0;
    for (Engine::Assets::CatalogEntry& entry : entries)
    {
        const std::string object = "objects/" + entry.Sha256.substr(0, 2) + "/" + entry.Sha256;
        const fs::path from = source / entry.File;
        const fs::path to = target / object;
        if (fs::file_size(to, ec) != entry.Size || ec)
        {
            // Copied under a temporary name and renamed, so a server never serves half a file.
            fs::create_directories(to.parent_path(), ec);
            const fs::path partial = to.string() + ".partial";
            if (!fs::copy_file(from, partial, fs::copy_options::overwrite_existing, ec) ||
                fs::file_size(partial) != entry.Size)
            {
                std::fprintf(stderr, "storyctl publish: %s: %s\n", from.c_str(),
                             ec ? ec.message().c_str() : "changed while it was published");
                fs::remove(partial, ec);
                return 1;
            }
            fs::rename(partial, to, ec);
            if (ec)
            {
                std::fprintf(stderr, "storyctl publish: %s: %s\n", to.c_str(), ec.message().c_str());
                return 1;
            }
            ++copied;
            bytes += entry.Size;
        }
        entry.File = object;
    }
    std::string error;
    const std::string catalogFile = (target / "catalog.json").string();
    Engine::Assets::Catalog published(std::move(entries));
    published.SetTitle(built.Value->Title());
    if (!Engine::Assets::WriteCatalogFile(published, catalogFile, &error))
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::printf("%s: %zu entries, %zu files copied (%ju bytes), labels:", catalogFile.c_str(),
                built.Value->Entries().size(), copied, bytes);
    for (const std::string& label : built.Value->Labels())
        std::printf(" %s", label.c_str());
    std::printf("\n");
    return 0;
}
