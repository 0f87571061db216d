#pragma once
// Streaming SHA-256 (OpenSSL EVP): feed bytes as they arrive, read the digest at the end.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace Engine::Assets
{

class Sha256
{
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void Update(const void* data, std::size_t size);
    // 64 lowercase hex digits; the hasher starts over afterwards.
    std::string FinishHex();
    void Reset();

private:
    evp_md_ctx_st* _context;
};

std::string Sha256Hex(std::string_view bytes);

struct FileDigest
{
    std::string Sha256;
    std::uint64_t Size = 0;
};

// Hashes a file in large blocks; nothing when it cannot be read. The optional callback hears
// the bytes hashed so far (for progress bars).
std::optional<FileDigest> HashFile(const std::string& path, std::string* error = nullptr,
                                   const std::function<void(std::uint64_t)>& onBytes = {});

// True for exactly 64 lowercase hex digits: the only digest form a catalog may hold.
bool IsSha256Hex(std::string_view text);

} // namespace Engine::Assets
