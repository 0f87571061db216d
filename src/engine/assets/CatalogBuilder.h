#pragma once
// Builds a catalog from a content folder: every asset file is hashed and listed. An optional
// sidecar "<file>.meta.json" ({"reference", "address", "labels", "type"}) pins a file's ids;
// without one the reference and the address are the path without its extension and the
// label is the top folder, so ids stay stable while files stay where they are.
#include "engine/assets/Catalog.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace Engine::Assets
{

struct CatalogBuildOptions
{
    // Labels every entry gets besides the ones of its sidecar or top folder.
    std::vector<std::string> ExtraLabels;
    bool LabelByTopFolder = true;
    // Files never listed: the catalog itself and anything whose name matches exactly.
    std::vector<std::string> IgnoreNames = {"catalog.json"};
    // The story's title the catalog carries; none when empty.
    std::string Title;
};

struct CatalogBuildProgress
{
    std::uint64_t BytesDone = 0;
    std::uint64_t BytesTotal = 0;
    std::size_t FilesDone = 0;
    std::size_t FilesTotal = 0;
    std::string CurrentFile;
};

using CatalogProgressCallback = std::function<void(const CatalogBuildProgress&)>;

struct CatalogBuildResult
{
    std::optional<Catalog> Value; // set only when there are no errors
    ContentErrors Errors;
    std::vector<std::string> Skipped; // files of no known asset type, symlinks, hidden files
    bool Ok() const { return Value.has_value(); }
};

// What a "<file>.meta.json" sidecar pins; unset fields fall back to the defaults above.
struct AssetSidecar
{
    std::optional<std::string> Reference;
    std::optional<std::string> Address;
    std::optional<AssetType> Type;
    std::optional<std::vector<std::string>> Labels;
};

// Reads a sidecar's text; nothing (with located errors added) when it is not a valid one.
std::optional<AssetSidecar> ParseSidecar(std::string_view text, const std::string& shownName,
                                         ContentErrors& errors);

// The asset type a file name implies, or nothing for files that are not assets.
std::optional<AssetType> AssetTypeForFile(const std::string& relativePath);

CatalogBuildResult BuildCatalog(const std::string& folder, const CatalogBuildOptions& options = {},
                                const CatalogProgressCallback& progress = {});

// Writes the catalog next to nothing else: a temporary file renamed over the target, so a
// reader never sees half a catalog.
bool WriteCatalogFile(const Catalog& catalog, const std::string& path, std::string* error);

} // namespace Engine::Assets
