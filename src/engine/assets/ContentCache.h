#pragma once
// The local download cache, content-addressed: a verified file lives at
// objects/ab/<sha256> (ab = its first two hex digits); a download in progress lives apart
// in partial/<sha256> with the server's validator in partial/<sha256>.etag. Only a verified
// file is ever renamed into objects/, so the objects never hold a file whose digest differs
// from its name.
#include "engine/assets/Catalog.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace Engine::Assets
{

class ContentCache
{
public:
    explicit ContentCache(std::filesystem::path root);

    const std::filesystem::path& Root() const { return _root; }
    std::filesystem::path ObjectPath(const std::string& sha256) const;
    std::filesystem::path PartialPath(const std::string& sha256) const;
    std::filesystem::path ValidatorPath(const std::string& sha256) const;

    // The verified file is present with the catalog's size.
    bool Has(const CatalogEntry& entry) const;
    std::uint64_t PartialSize(const std::string& sha256) const;

    // Moves a verified partial into objects/ (atomic rename on the same file system).
    bool Commit(const std::string& sha256, std::string* error);
    void RemovePartial(const std::string& sha256);
    void Remove(const std::string& sha256); // object and partial
    void Clear();                           // every object and partial

    // Partial files present (tests and the soak check that clearing leaves none).
    std::vector<std::filesystem::path> PartialFiles() const;
    std::vector<std::filesystem::path> ObjectFiles() const;

private:
    std::filesystem::path _root;
};

} // namespace Engine::Assets
