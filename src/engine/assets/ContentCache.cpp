/*
 * Maps SHA-256 digests to paths under one root folder and moves files between the two areas there.
 * A download grows at its partial path, and Commit renames it into the object area. Nothing here
 * hashes a file, so the digest must be checked before Commit is called. The only state is the root
 * path and no lock is taken, so callers must order their own calls. A missing file reads as absent
 * or empty, while a malformed digest throws.
 */
#include "engine/assets/ContentCache.h"

#include "engine/assets/Sha256.h"
#include "engine/core/Errors.h"

#include <fcntl.h>
#include <unistd.h>

namespace Engine::Assets
{

namespace fs = std::filesystem;

namespace
{
void RequireDigest(const std::string& sha256)
{
    // Paths are built from digests: anything else could name a file outside the cache.
    if (!IsSha256Hex(sha256))
        throw Core::ArgumentException("Not a SHA-256 digest: " + sha256, "sha256");
}

void SyncFolder(const fs::path& folder)
{
    // A rename survives a crash only once the folder holding the new name is synced. This is best
    // effort: a folder that cannot be opened is passed over.
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
    {
        ::fsync(fd);
        ::close(fd);
    }
}

std::vector<fs::path> FilesUnder(const fs::path& folder)
{
    std::vector<fs::path> files;
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return files;
    // A failed step ends the walk, and the files found so far are returned.
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec))
            files.push_back(it->path());
    return files;
}
} // namespace

ContentCache::ContentCache(fs::path root) : _root(std::move(root)) {}

fs::path ContentCache::ObjectPath(const std::string& sha256) const
{
    RequireDigest(sha256);
    return _root / "objects" / sha256.substr(0, 2) / sha256;
}

fs::path ContentCache::PartialPath(const std::string& sha256) const
{
    RequireDigest(sha256);
    return _root / "partial" / sha256;
}

fs::path ContentCache::ValidatorPath(const std::string& sha256) const
{
    RequireDigest(sha256);
    return _root / "partial" / (sha256 + ".etag");
}

bool ContentCache::Has(const CatalogEntry& entry) const
{
    std::error_code ec;
    auto size = fs::file_size(ObjectPath(entry.Sha256), ec);
    // Compares sizes, not content: a truncated object counts as absent, but nothing is hashed
    // again here.
    return !ec && size == entry.Size;
}

std::uint64_t ContentCache::PartialSize(const std::string& sha256) const
{
    std::error_code ec;
    auto size = fs::file_size(PartialPath(sha256), ec);
    return ec ? 0 : size;
}

bool ContentCache::Commit(const std::string& sha256, std::string* error)
{
    std::error_code ec;
    fs::path target = ObjectPath(sha256);
    fs::create_directories(target.parent_path(), ec);
    if (ec)
    {
        if (error)
            *error = "cannot create " + target.parent_path().string() + ": " + ec.message();
        return false;
    }
    fs::rename(PartialPath(sha256), target, ec);
    if (ec)
    {
        if (error)
            *error = "cannot move the download into the cache: " + ec.message();
        return false;
    }
    SyncFolder(target.parent_path());
    // The validator describes the partial that the rename just took away. Failing to remove it
    // does not undo the commit.
    fs::remove(ValidatorPath(sha256), ec);
    return true;
}

void ContentCache::RemovePartial(const std::string& sha256)
{
    std::error_code ec;
    fs::remove(PartialPath(sha256), ec);
    fs::remove(ValidatorPath(sha256), ec);
}

void ContentCache::Remove(const std::string& sha256)
{
    RemovePartial(sha256);
    std::error_code ec;
    fs::remove(ObjectPath(sha256), ec);
}

void ContentCache::Clear()
{
    std::error_code ec;
    fs::remove_all(_root / "objects", ec);
    fs::remove_all(_root / "partial", ec);
}

std::vector<fs::path> ContentCache::PartialFiles() const
{
    return FilesUnder(_root / "partial");
}
std::vector<fs::path> ContentCache::ObjectFiles() const
{
    return FilesUnder(_root / "objects");
}

} // namespace Engine::Assets
