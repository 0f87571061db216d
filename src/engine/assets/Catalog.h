#pragma once
// The content catalog: content references (stable ids) and addresses mapped to entries with
// a type, a file relative to the content root, a size, a SHA-256 and labels. Parsing
// validates everything a download or a load later trusts: paths that could leave the
// content root, malformed digests, impossible sizes and duplicate ids are refused here.
#include "engine/assets/AssetType.h"
#include "engine/assets/ContentError.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Engine::Assets
{

// Larger entries than this are refused: no authored asset is near it, and it keeps size
// arithmetic far from overflow.
inline constexpr std::uint64_t MaxEntrySize = 64ull << 30;

struct CatalogEntry
{
    std::string Reference;
    std::string Address;
    AssetType Type = AssetType::VideoClip;
    std::string File; // relative to the content root, '/' separated
    std::uint64_t Size = 0;
    std::string Sha256;
    std::vector<std::string> Labels;

    bool HasLabel(std::string_view label) const;
};

class Catalog
{
public:
    Catalog() = default;
    // Takes entries already validated (ParseCatalog, BuildCatalog); throws ArgumentException
    // on a duplicate reference or address.
    explicit Catalog(std::vector<CatalogEntry> entries);

    const std::vector<CatalogEntry>& Entries() const { return _entries; }
    const CatalogEntry* FindByReference(std::string_view reference) const;
    const CatalogEntry* FindByAddress(std::string_view address) const;
    // A reference first, then an address: what a load by "key" means.
    const CatalogEntry* Find(std::string_view key) const;
    std::vector<const CatalogEntry*> EntriesWithLabel(std::string_view label) const;
    std::vector<std::string> Labels() const;
    // The story's title, when the catalog carries one (a player's window title).
    const std::string& Title() const { return _title; }
    void SetTitle(std::string title) { _title = std::move(title); }

private:
    std::vector<CatalogEntry> _entries;
    std::string _title;
    std::map<std::string, std::size_t, std::less<>> _byReference;
    std::map<std::string, std::size_t, std::less<>> _byAddress;
};

struct CatalogParseResult
{
    std::optional<Catalog> Value; // set only when there are no errors
    ContentErrors Errors;
    bool Ok() const { return Value.has_value(); }
};

// sourceName is the file name the errors carry.
CatalogParseResult ParseCatalog(std::string_view json, const std::string& sourceName = "catalog.json");
CatalogParseResult LoadCatalogFile(const std::string& path);

// The one writer of catalog entries as JSON (indent as nlohmann's dump: -1 compact).
// Throws nlohmann::json::type_error when a name is not valid UTF-8.
std::string WriteCatalogJson(const Catalog& catalog);
std::string WriteCatalogJson(const std::vector<CatalogEntry>& entries, int indent,
                             const std::string& title = "");

// Why a relative content path is unsafe, or nothing when it is a plain relative path that
// stays inside the content root: no absolute path, drive, "..", ".", empty segment,
// backslash, NUL or control character, and none of ':' '%' '?' '#' (URL and drive syntax).
std::optional<std::string> CheckContentPath(std::string_view path);

// References and labels are ids: 1-200 printable ASCII characters without spaces or quotes.
std::optional<std::string> CheckId(std::string_view id, std::string_view what);

} // namespace Engine::Assets
